// YUF sector transfers: logical sectors to cylinder, head and sector of the
// medium layout, track runs, three attempts per sector, and the drive probe.
#include "disc/yuf_sectors.h"

#include <algorithm>

#include "platform/media/bios_disk.h"

namespace kov {

// Moves 256-byte sectors between memory and a floppy through the BIOS, and finds out which layout
// a disc has. Reads and writes share one transfer routine, which looks up the drive's recorded
// type, splits the request at track ends and retries each sector. The probe tries a few sectors of
// cylinder 0 and records the type that later transfers use. Both replace the diskette parameter
// vector for their duration and put it back through a single save slot, so a save must come before
// the matching set and must not be repeated in between.
yuf_sector_state sector_state;

namespace {

// What the layer keeps between calls besides sector_state: the vectors it
// replaced (put back by restore_vectors), the last failed transfer, and the
// probe's Ctrl-Break flag (set by its handler: the probe ends at its next
// step). Reset with sector_state.
struct replaced_vectors {
    const diskette_parameters* param_vector = nullptr;  // the table the BIOS used before
    break_handler break_vector = nullptr;               // the Ctrl-Break handler before the last probe
    // Set by the first probe and not cleared by restore_vectors, so later restores put the same
    // handler back again.
    bool break_vector_saved = false;
};
struct sector_layer_record {
    replaced_vectors replaced;
    yuf_transfer_failure last_failure;
    bool probe_broken = false;
};
sector_layer_record layer;

void probe_break_handler() { layer.probe_broken = true; }

int type_of(int drive) { return recorded_drive_type(drive); }

struct medium_address {
    int cylinder;
    int head;
    int sector;
};

// Logical sector 37 is track 2, sector 5. Type 2 gives cylinder 2, head 0, sector 5; type 3 gives
// cylinder 1, head 0, sector 6, since its numbering starts at 1; the other types give cylinder 1,
// head 0, sector 5. Only the low 16 bits of the number count.
medium_address address_of(std::uint32_t logical, int type) {
    const auto n = static_cast<int>(logical & 0xFFFF);
    const int sector = n % 16 + (type == 3 ? 1 : 0);
    const int track = n / 16;
    if (type == 2) { return {track, 0, sector}; }
    return {track / 2, track % 2, sector};
}

// One sector with up to three attempts: a reset after every failed attempt
// but the last; a time-out is answered with one reset and no further attempt.
template <typename Service>
int with_attempts(int drive, Service service) {
    int status = bios_ok;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        status = service();
        if (status == bios_ok) { return status; }
        if (status == bios_time_out) {
            bios_reset(drive);
            return status;
        }
        if (layer.probe_broken) { return status; }
        if (attempt < 3) { bios_reset(drive); }
    }
    return status;
}

template <typename Buffer, typename Service>
sector_transfer transfer(int drive, Buffer buffer, std::uint32_t first_sector, int count, Service service) {
    save_param_vector();
    const int type = type_of(drive);
    sector_state.yuf_param_table[param_last_sector] = 16;
    set_diskette_vector(&sector_state.yuf_param_table);

    sector_transfer result;
    if (count > 0 && buffer.size() < static_cast<std::size_t>(count) * yuf_sector_size) {
        // More sectors than the buffer holds: refused before touching the disc.
        const medium_address at = address_of(first_sector, type);
        layer.last_failure = {first_sector, at.cylinder, at.head, at.sector, bios_bad_command, drive};
        result.bios_status = static_cast<std::uint8_t>(bios_bad_command);
        count = 0;
    }
    std::uint32_t n = first_sector & 0xFFFF;
    int remaining = std::max(count, 0);
    std::size_t offset = 0;
    while (remaining > 0) {
        const int run = std::min(remaining, 16 - static_cast<int>(n % 16));
        const medium_address at = address_of(n, type);
        int status = bios_ok;
        int i = 0;
        for (; i < run; ++i) {
            const auto sector = buffer.subspan(offset + static_cast<std::size_t>(i) * yuf_sector_size, yuf_sector_size);
            status = with_attempts(drive, [&] { return service(drive, at.head, at.cylinder, at.sector + i, sector); });
            if (status != bios_ok) { break; }
        }
        if (status != bios_ok) {
            layer.last_failure = {first_sector + static_cast<std::uint32_t>(result.bytes / yuf_sector_size + i),
                            at.cylinder, at.head, at.sector + i, status, drive};
            result.bios_status = static_cast<std::uint8_t>(status);
            break;
        }
        n += static_cast<std::uint32_t>(run);
        offset += static_cast<std::size_t>(run) * yuf_sector_size;
        result.bytes += run * yuf_sector_size;
        remaining -= run;
    }
    restore_vectors();
    return result;
}

}  // namespace

const yuf_transfer_failure& yuf_last_failure() { return layer.last_failure; }

read_quality yuf_sector_quality(int drive, std::uint32_t sector) {
    const medium_address at = address_of(sector, type_of(drive));
    return bios_sector_quality(drive, at.head, at.cylinder, at.sector);
}

sector_transfer yuf_rsector(int drive, std::span<std::uint8_t> buffer, std::uint32_t first_sector, int count) {
    return transfer(drive, buffer, first_sector, count,
                    [](int d, int h, int c, int s, std::span<std::uint8_t> data) {
                        return bios_read_sector(d, h, c, s, data);
                    });
}

sector_transfer yuf_wsector(int drive, std::span<const std::uint8_t> buffer, std::uint32_t first_sector, int count) {
    return transfer(drive, buffer, first_sector, count,
                    [](int d, int h, int c, int s, std::span<const std::uint8_t> data) {
                        return bios_write_sector(d, h, c, s, data);
                    });
}

sector_transfer yuf_wsector_damaged(int drive, std::span<const std::uint8_t> buffer, std::uint32_t sector) {
    return transfer(drive, buffer, sector, 1, [](int d, int h, int c, int s, std::span<const std::uint8_t> data) {
        return bios_write_damaged_sector(d, h, c, s, data);
    });
}

bool yuf_marks_damage(int drive) { return bios_marks_damage(drive); }

std::vector<int> yuf_track_order(int drive, std::uint32_t sector) {
    const medium_address at = address_of(sector, type_of(drive));
    return bios_track_order(drive, at.head, at.cylinder);
}

yuf_probe yuf_probe_drive(int drive) {
    save_param_vector();
    layer.replaced.break_vector = get_break_vector();
    layer.replaced.break_vector_saved = true;
    layer.probe_broken = false;
    set_break_vector(probe_break_handler);
    set_param_vector();

    std::array<std::uint8_t, yuf_sector_size> buffer{};
    const auto read = [&](int head, int sector) {
        return with_attempts(drive, [&] { return bios_read_sector(drive, head, 0, sector, buffer); });
    };
    // A Ctrl-Break during the probe ends it as a failure: nothing recorded.
    const int broken = bios_time_out;

    // A sector whose ID field reads but whose data does not (a CRC error)
    // is there: its number tells the layout as well as a good read would,
    // and a disc with a damaged label is still told apart from one of
    // another layout (its catalog then names the sector it cannot read).
    const auto present = [](int s) { return s == bios_ok || s == bios_data_error; };
    int type = -1;
    int failure = 0;
    int status = read(0, 1);
    if (layer.probe_broken) {
        failure = broken;
    } else if (status == bios_time_out) {
        failure = bios_time_out;
    } else if (status == bios_sector_not_found) {
        type = 0;
    } else if (status = read(1, 0); layer.probe_broken) {
        failure = broken;
    } else if (present(status)) {
        type = 1;
    } else {
        bios_reset(drive);
        if (status = read(0, 0); layer.probe_broken) {
            failure = broken;
        } else if (present(status)) {
            type = 2;
        } else {
            bios_reset(drive);
            status = read(0, 1);
            if (layer.probe_broken) {
                failure = broken;
            } else if (present(status)) {
                type = 3;
            } else {
                failure = status;
            }
        }
    }
    yuf_probe probe;
    if (type >= 0) {
        set_drive_type(drive, type);
        probe.result = type == 0 ? yuf_probe::found::not_yuf : yuf_probe::found::yuf;
        probe.type = type;
    } else {
        probe.bios_status = failure;
    }
    restore_vectors();
    layer.probe_broken = false;
    return probe;
}

void set_drive_type(int drive, int type) {
    if (drive >= 0 && drive < 16) { sector_state.drive_type_table[static_cast<std::size_t>(drive)] = static_cast<std::uint8_t>(type); }
}

int format_track(int drive, int count, int head, int cylinder, std::span<const std::uint8_t> address_fields) {
    // Any BIOS error gives a nonzero result, and success gives 0.
    return bios_format_track(drive, head, cylinder, count, address_fields) * 256;
}

void save_param_vector() { layer.replaced.param_vector = get_diskette_vector(); }

void reset_sector_state() {
    sector_state = yuf_sector_state{};
    layer = sector_layer_record{};
}

int recorded_drive_type(int drive) {
    return drive >= 0 && drive < 16 ? sector_state.drive_type_table[static_cast<std::size_t>(drive)] : 1;
}

void set_param_vector() { set_diskette_vector(&sector_state.yuf_param_table); }

void restore_vectors() {
    if (layer.replaced.param_vector != nullptr) { set_diskette_vector(layer.replaced.param_vector); }
    if (layer.replaced.break_vector_saved) { set_break_vector(layer.replaced.break_vector); }
}

}  // namespace kov
