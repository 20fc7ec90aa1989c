// What a floppy drive holds, as the BIOS disk service sees it: the
// interface of a disc, and the BIOS status bytes its calls return.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kov {

inline constexpr int bios_ok = 0x00;
inline constexpr int bios_bad_command = 0x01;
inline constexpr int bios_no_address_mark = 0x02;
inline constexpr int bios_write_protected = 0x03;
inline constexpr int bios_sector_not_found = 0x04;
inline constexpr int bios_data_error = 0x10;
inline constexpr int bios_controller_failure = 0x20;
inline constexpr int bios_seek_failure = 0x40;
inline constexpr int bios_time_out = 0x80;

// One address field of a format call: cylinder, head, sector number, size code.
struct sector_address {
    std::uint8_t cylinder;
    std::uint8_t head;
    std::uint8_t sector;
    std::uint8_t size_code;
};

// How a sector of a flux or bitstream image came off the disc: a disc of
// any other kind knows nothing of it (unknown).
enum class read_quality {
    unknown,
    good,       // its first copy read with good CRCs
    recovered,  // only a copy in a later revolution read with good CRCs
    failed,     // no copy read: bad CRC or not found
};

// What a drive holds, as the disk service sees it. Statuses as above.
class disk_medium {
public:
    disk_medium() = default;
    disk_medium(const disk_medium&) = delete;
    disk_medium& operator=(const disk_medium&) = delete;
    virtual ~disk_medium() = default;
    virtual int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) = 0;
    virtual int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) = 0;
    // The fields' size codes are the sectors' identities; data_size_code (from
    // the parameter table) is the length of their data fields.
    virtual int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
                       std::uint8_t fill) = 0;
    virtual void reset() {}
    // The sector numbers of a track in their order on it (its interleave),
    // where the medium keeps that order; empty when it does not.
    virtual std::vector<int> track_order(int /*cylinder*/, int /*head*/) { return {}; }
    // Whether write_damaged can leave a sector that reads back as damaged
    // (an image that records a bad CRC or a data-error record for it).
    [[nodiscard]] virtual bool marks_damage() const { return false; }
    // Writes the sector as one that does not read: its data under a bad CRC,
    // or the image's record of a data error. A medium that cannot mark
    // damage refuses (bad command) and leaves the sector as it was.
    virtual int write_damaged(int /*cylinder*/, int /*head*/, int /*sector*/, int /*size_code*/,
                              std::span<const std::uint8_t> /*data*/) {
        return bios_bad_command;
    }
    // How the sector read, for a medium that knows (it decodes the track
    // when it has not yet).
    virtual read_quality sector_quality(int /*cylinder*/, int /*head*/, int /*sector*/) {
        return read_quality::unknown;
    }
    // What the image file says of a track side it cannot give whole, for a
    // message about a sector of it ("the dump has no track file
    // track05.1.raw"); empty when it says nothing.
    virtual std::string track_damage(int /*cylinder*/, int /*head*/) { return {}; }
    // Whether the disc is a dump made without double-stepping (a 40-track
    // disc in an 80-track drive: each cylinder on two of its tracks, or on
    // every other one), read from every other track.
    virtual bool every_other_track() { return false; }
};

}  // namespace kov
