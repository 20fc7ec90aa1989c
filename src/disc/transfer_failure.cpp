// The words for a failed YUF sector transfer.
#include "disc/transfer_failure.h"

#include <array>
#include <cstdio>

#include "platform/media/bios_disk.h"

namespace kov {

std::string bios_status_text(int status) {
    switch (status) {
    case bios_bad_command: return "the transfer was refused";
    case bios_no_address_mark: return "no address mark";
    case bios_write_protected: return "the disc is write-protected";
    case bios_sector_not_found: return "sector not found";
    case bios_data_error: return "CRC error";
    case bios_controller_failure: return "controller failure";
    case bios_seek_failure: return "seek failure";
    case bios_time_out: return "the drive did not answer";
    default: break;
    }
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "BIOS status %02Xh", static_cast<unsigned>(status & 0xFF));
    return text.data();
}

std::string failed_sector_text(const yuf_transfer_failure& failure, bool writing) {
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "sector %u (cylinder %d, head %d, sector %d) cannot be %s (%s",
                  static_cast<unsigned>(failure.sector), failure.cylinder, failure.head, failure.bios_sector,
                  writing ? "written" : "read", bios_status_text(failure.status).c_str());
    // A dump that lacks the track, or has it damaged, says so: the status
    // alone would send the user looking at the disc.
    const std::string damage =
        failure.drive < 0 || writing ? std::string{} : bios_track_damage(failure.drive, failure.head, failure.cylinder);
    return std::string(text.data()) + (damage.empty() ? "" : ": " + damage) + ")";
}

}  // namespace kov
