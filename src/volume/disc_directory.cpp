// The directory of a YUF disc, read whole: a directory has at most 65535
// sectors by its 16-bit length, and lies within the disc (checked before a
// sector of it is read), so what is held is never more than the disc.
#include "volume/disc_directory.h"

#include <algorithm>
#include <span>

#include "volume/disc_diagnosis.h"

namespace kov {

yuf_dir_entry disc_directory::entry(std::uint32_t slot) {
    // The quotient picks the directory sector and the remainder the entry in it: with eight
    // entries to a sector, slot 19 is entry 3 of the third sector. The slot is not checked here
    // and must be below slots().
    const std::span<std::uint8_t> sector(sectors.data() + std::size_t{slot / entries_per_sector} * yuf_sector_size,
                                         yuf_sector_size);
    return entry_at(sector, static_cast<int>(slot % entries_per_sector));
}

disc_directory_result read_disc_directory(int drive, disc_directory& directory) {
    // Starting empty means that a read that fails leaves used_slots at 0, so the searches below
    // find nothing from an earlier disc.
    directory = disc_directory{};
    directory.drive = drive;
    // Set before the first read, because the bounds check and disc_directory_problem both need it.
    directory.volume_sectors = disc_volume_sectors(drive);
    if (const sector_transfer read = yuf_rsector(drive, directory.label, 0, 1); !read.ok()) {
        return {disc_directory_read::label_unreadable, 0, read.bios_status};
    }
    const yuf_label_view label{directory.label};
    directory.start = label.directory_start();
    directory.length = label.directory_length();
    // Only the place matters here: a label without the identifier still
    // leads to its directory, as every reader takes it.
    if (directory.length > 0 &&
        (directory.start == 0 || label.directory_end() > directory.volume_sectors)) {
        // Start 0 would lay the directory over the label. A directory of length 0 passes with any
        // start, since no sector of it will be read.
        return {disc_directory_read::directory_outside, 0, 0};
    }
    directory.sectors.assign(std::size_t{directory.length} * yuf_sector_size, 0);
    // One sector at a time, so that a failure can name the exact sector; a read of several would
    // only say that one of them failed.
    for (std::uint32_t n = 0; n < directory.length; ++n) {
        const std::span<std::uint8_t> sector(directory.sectors.data() + std::size_t{n} * yuf_sector_size,
                                             yuf_sector_size);
        if (const sector_transfer read = yuf_rsector(drive, sector, directory.start + n, 1); !read.ok()) {
            return {disc_directory_read::directory_unreadable, directory.start + n, read.bios_status};
        }
    }
    // Holds when no end marker is found: every slot is then in use. Otherwise the first marker
    // sets the count, and whatever lies in the slots after it is ignored.
    directory.used_slots = directory.slots();
    for (std::uint32_t slot = 0; slot < directory.slots(); ++slot) {
        if (directory.entry(slot).type() == type_end) {
            directory.used_slots = slot;
            break;
        }
    }
    return {};
}

std::string disc_directory_problem(const disc_directory& directory, const disc_directory_result& result,
                                   char letter) {
    // The directory must be the one that the result came from, since its label and volume_sectors
    // go into the message.
    const yuf_label_view label{directory.label};
    switch (result.end) {
    case disc_directory_read::read: return {};
    case disc_directory_read::label_unreadable: return unreadable_label_hint(letter);
    case disc_directory_read::directory_outside:
        return "Sector 0 of the disc in drive " + std::string(1, letter) + " " +
               label_fault_text(label, directory.volume_sectors) + ".\n";
    case disc_directory_read::directory_unreadable: break;
    }
    return unreadable_directory_hint(label, directory.volume_sectors, letter, result.failed_sector);
}

std::optional<std::uint32_t> find_disc_entry(disc_directory& directory, std::string_view name) {
    for (std::uint32_t slot = 0; slot < directory.used_slots; ++slot) {
        const yuf_dir_entry entry = directory.entry(slot);
        // The comparison covers the length too, so a name without its padding blanks does not
        // match. Purged entries are passed over, as their old names no longer count.
        if (entry.type() != type_purged && entry.name() == name) { return slot; }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> first_free_disc_slot(disc_directory& directory) {
    for (std::uint32_t slot = 0; slot < directory.used_slots; ++slot) {
        if (directory.entry(slot).type() == type_purged) { return slot; }
    }
    // used_slots is the end marker's own slot: with 20 used slots of 112 and none purged, the
    // answer is 20. The count is not moved on here.
    if (directory.used_slots < directory.slots()) { return directory.used_slots; }
    return std::nullopt;
}

std::uint64_t end_of_disc_files(disc_directory& directory) {
    // At least 2, even for an empty directory. A directory of 14 sectors from sector 2 gives 16,
    // and a file of 10 sectors at 40 then raises it to 50.
    std::uint64_t end = std::max<std::uint64_t>(2, std::uint64_t{directory.start} + directory.length);
    for (std::uint32_t slot = 0; slot < directory.used_slots; ++slot) {
        const yuf_dir_entry entry = directory.entry(slot);
        end = std::max(end, std::uint64_t{entry.start()} + entry.length());
    }
    return end;
}

bool disc_entry_in_bounds(const disc_directory& directory, const yuf_dir_entry& entry) {
    const std::uint64_t first = entry.start();
    const std::uint64_t end = first + entry.length();
    const std::uint64_t directory_end = std::uint64_t{directory.start} + directory.length;
    // Both runs exclude their end, so they overlap when each starts before the other ends. With a
    // directory in 2-15, a file starting at 16 is clear of it, while one in 10-15 is not.
    const bool over_directory = first < directory_end && end > directory.start;
    // The end may equal volume_sectors, because the last sector held is the one before it.
    return first > 0 && end <= directory.volume_sectors && !over_directory;
}

sector_transfer write_disc_directory_sector(disc_directory& directory, std::uint32_t slot) {
    // The whole sector goes out, neighbouring entries included, as they stand in memory. The
    // offset here and sector_of must divide the slot alike, or the sector would land in the wrong
    // place on the disc.
    const std::span<const std::uint8_t> sector(
        directory.sectors.data() + std::size_t{slot / entries_per_sector} * yuf_sector_size, yuf_sector_size);
    return yuf_wsector(directory.drive, sector, directory.sector_of(slot), 1);
}

}  // namespace kov
