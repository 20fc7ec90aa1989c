// YUF sector transfers through the BIOS disk service, the drive probe and the
// per-drive table of medium layouts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/disk_medium.h"

namespace kov {

inline constexpr int yuf_sector_size = 256;

// The sector layer's state for the run: the YUF drive type recorded for each
// DOS drive A..P (every entry starts as 1), and the diskette parameter table
// its transfers put in force.
struct yuf_sector_state {
    std::array<std::uint8_t, 16> drive_type_table{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<std::uint8_t, 11> yuf_param_table{0xCF, 0x02, 0x25, 0x01, 0x10, 0x18, 0xFF, 0x2C, 0xFF, 0x0F, 0x08};
};
// A process-wide record: the drive probe writes the types, the volume layer
// asks for them through recorded_drive_type; start_fresh_machine puts it
// back to its start values, with what the layer keeps between calls (the
// vectors it replaced, the last failure, the probe's Ctrl-Break flag).
extern yuf_sector_state sector_state;
void reset_sector_state();
// The YUF drive type the probe recorded for DOS drive `drive` (1 when none).
int recorded_drive_type(int drive);

// What one transfer of sectors did: the bytes it moved (count x 256 when it
// succeeded, else those of the complete track runs before the failing one)
// and the BIOS status of the sector that failed (0 when none did).
struct sector_transfer {
    int bytes = 0;
    std::uint8_t bios_status = 0;
    [[nodiscard]] bool ok() const { return bios_status == 0; }
    friend bool operator==(const sector_transfer&, const sector_transfer&) = default;
};
sector_transfer yuf_rsector(int drive, std::span<std::uint8_t> buffer, std::uint32_t first_sector, int count);
sector_transfer yuf_wsector(int drive, std::span<const std::uint8_t> buffer, std::uint32_t first_sector, int count);
// One sector written so that it reads back as damaged, where the drive's
// medium can mark damage (yuf_marks_damage); a medium that cannot refuses.
sector_transfer yuf_wsector_damaged(int drive, std::span<const std::uint8_t> buffer, std::uint32_t sector);
[[nodiscard]] bool yuf_marks_damage(int drive);
// The sector numbers of the track that holds logical sector `sector`, in
// their order on the disc, where the medium keeps it (empty otherwise).
[[nodiscard]] std::vector<int> yuf_track_order(int drive, std::uint32_t sector);
// Where the last failed transfer failed: the logical sector, where the
// medium layout puts it, and the BIOS status of its last attempt. Kept until
// the next transfer fails; only looked at right after a failure.
struct yuf_transfer_failure {
    std::uint32_t sector = 0;
    int cylinder = 0;
    int head = 0;
    int bios_sector = 0;  // the sector number within the track, as the BIOS is given it
    int status = 0;
    int drive = -1;       // the BIOS drive, -1 when none was named
};
[[nodiscard]] const yuf_transfer_failure& yuf_last_failure();
// How a logical sector came off the disc in the drive, where the medium
// knows (a flux or bitstream image); unknown everywhere else.
[[nodiscard]] read_quality yuf_sector_quality(int drive, std::uint32_t sector);
// What the drive probe found: a YUF disc of type 1, 2 or 3, or a disc that
// is none (both recorded in the drive type table), or a failure (nothing
// recorded; a Ctrl-Break during the probe fails it as a time-out).
struct yuf_probe {
    enum class found { yuf, not_yuf, failed };
    found result = found::failed;
    int type = 0;         // 1..3 for a YUF disc, else 0
    int bios_status = 0;  // the BIOS status of a failed probe
    [[nodiscard]] bool is_yuf() const { return result == found::yuf; }
    [[nodiscard]] bool failed() const { return result == found::failed; }
};
yuf_probe yuf_probe_drive(int drive);
void set_drive_type(int drive, int type);
// BIOS format track with the parameter table in force; status x 256.
int format_track(int drive, int count, int head, int cylinder, std::span<const std::uint8_t> address_fields);
void save_param_vector();
void set_param_vector();
void restore_vectors();

}  // namespace kov
