// Check-out from a YUF disc: what differs from a KOV directory as the source.
#include "exchange/check_out_disc.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "disc/transfer_failure.h"
#include "disc/yuf_sectors.h"
#include "platform/media/drive_contents.h"
#include "ui/screen.h"
#include "subsystem/scratch_text.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Copies one file's sectors from a YUF disc into a scratch file, and can afterwards mark that
// file's directory entry purged. open_check_out_disc comes first: it fills the
// disc_check_out_source with the drive and the directory that the other functions work from.
// read_disc_file then takes a slot of that directory, checks its bounds, and gathers the sectors
// in memory before it creates the scratch file. Opening and reading show their own messages on
// failure, while the purge only returns false and leaves the telling to its caller.
constexpr int sectors_per_read = 16;  // a track of every YUF medium

std::string drive_text(const disc_check_out_source& source) {
    return std::string(1, source.disc.drive_letter) + ":";
}

// "\"NAME      \"", the entry's ten name bytes as the messages quote them.
std::string quoted_name(const yuf_dir_entry& entry) { return "\"" + std::string(entry.name()) + "\""; }

// Why an entry's sectors are none of the disc's files' (its bounds failed).
std::string outside_text(const disc_check_out_source& source, const yuf_dir_entry& entry) {
    const disc_directory& directory = source.directory;
    const std::uint64_t first = entry.start();
    // Summed in 64 bits, so a damaged entry with a huge start or length cannot wrap round to a
    // small end and be put down to the wrong cause.
    const std::uint64_t end = first + entry.length();
    std::string where = "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
    // end is one past the last sector, so a file that ends exactly at volume_sectors is not past
    // the end.
    if (end > directory.volume_sectors) {
        where += ", past the end of the disc (" + std::to_string(directory.volume_sectors) + " sectors)";
    } else {
        where += ", over the disc's label or directory (sectors 0 to " +
                 std::to_string(std::uint32_t{directory.start} + directory.length - 1) + ")";
    }
    return quoted_name(entry) + " cannot be checked out: its entry on " + disc_source_name(source) + " claims " +
           where + ". Nothing was written.\n";
}

}  // namespace

std::string disc_source_name(const disc_check_out_source& source) {
    return "the YUF disc in drive " + drive_text(source);
}

bool open_check_out_disc(disc_check_out_source& source, const check_out_disc& disc) {
    source.disc = disc;
    const yuf_probe probe = yuf_probe_drive(disc.drive_index);
    // Tested before is_yuf, so that a drive that cannot be read is not reported as holding the
    // wrong kind of disc.
    if (probe.failed()) {
        show_message(scratch_text("A read error has occurred in drive %c.\n", disc.drive_letter));
        return false;
    }
    if (!probe.is_yuf()) {
        show_message(scratch_text("The disc in drive %c is not an XR yuf disc.\n", disc.drive_letter));
        return false;
    }
    const disc_directory_result read = read_disc_directory(disc.drive_index, source.directory);
    if (!read.ok()) {
        show_message("An error has occurred while reading the YUF disc.\n" +
                     disc_directory_problem(source.directory, read, disc.drive_letter));
        return false;
    }
    return true;
}

bool read_disc_file(disc_check_out_source& source, std::uint32_t slot, dos_file& file) {
    const yuf_dir_entry entry = source.directory.entry(slot);
    const std::uint32_t length = entry.length();
    // An empty entry skips the bounds check, because it claims no sectors; the loop below then
    // reads nothing and the scratch file stays empty.
    if (length > 0 && !disc_entry_in_bounds(source.directory, entry)) {
        show_message(outside_text(source, entry));
        return false;
    }
    // Within the disc: the file is never larger than the disc itself.
    std::vector<std::uint8_t> data(std::size_t{length} * yuf_sector_size);
    // Reads up to 16 sectors at a time: a file of 37 sectors takes reads of 16, 16 and 5. One
    // failed read gives up the whole file, with the caller's handle still untouched.
    for (std::uint32_t done = 0; done < length;) {
        const int count = static_cast<int>(std::min<std::uint32_t>(length - done, sectors_per_read));
        const std::span<std::uint8_t> part(data.data() + std::size_t{done} * yuf_sector_size,
                                           std::size_t(count) * yuf_sector_size);
        if (!yuf_rsector(source.disc.drive_index, part, entry.start() + done, count).ok()) {
            show_message("Read of source YUF disc failed.\n" + quoted_name(entry) + " was not checked out: " +
                         failed_sector_text(yuf_last_failure()) + ". Nothing was written.\n");
            return false;
        }
        done += static_cast<std::uint32_t>(count);
    }
    file.reset(dos_create_scratch());
    // A short write counts as a failure too. The seek puts the position back at the start, because
    // the write leaves it at the end and the next reader would find no data there.
    if (!file || dos_write(file.get(), data) != static_cast<long>(data.size()) || dos_seek(file.get(), 0, 0) != 0) {
        show_message("Insufficient memory: the file " + quoted_name(entry) + " cannot be held for its check-out.\n");
        return false;
    }
    return true;
}

std::string disc_purge_refusal(const disc_check_out_source& source) {
    // An empty reason means the disc can be written, and the empty result passes that on. The
    // image path is added in brackets only when the drive has one.
    const std::string why = floppy_write_protection(source.disc.drive_index);
    if (why.empty()) { return {}; }
    const std::string path = floppy_path(source.disc.drive_index);
    return "The disc in drive " + drive_text(source) + (path.empty() ? std::string{} : " (" + path + ")") +
           " cannot be changed: " + why + ". /S checks the file out and leaves it on the disc.\n";
}

bool purge_disc_entry(disc_check_out_source& source, std::uint32_t slot) {
    // The type is set through the entry that entry() returns, so that entry has to refer to the
    // bytes held in source.directory; the next line writes the slot's sector from there.
    source.directory.entry(slot).set_type(type_purged);
    return write_disc_directory_sector(source.directory, slot).ok();
}

}  // namespace kov
