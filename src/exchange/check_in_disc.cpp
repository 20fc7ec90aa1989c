// Check-in onto a YUF disc. The file is put together whole in a scratch
// file first (converted, given its load address, filled with FF to whole
// sectors) by the same code as a check-in into a directory, so that the
// disc gets the bytes the directory's data file would hold. Then it is
// written after the last file of the disc, where no file's sectors lie,
// and only then the directory sector that names it: a run that stops in
// between leaves sectors that no entry names. Everything that can refuse
// the check-in is looked at before the first sector is written.
#include "exchange/check_in_disc.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/transfer_failure.h"
#include "disc/yuf_sectors.h"
#include "exchange/check_out.h"
#include "exchange/checkin_types.h"
#include "exchange/dos_text_to_ascii.h"
#include "platform/media/drive_contents.h"
#include "platform/media/floppy_images.h"
#include "platform/screen/console.h"
#include "subsystem/scratch_text.h"
#include "subsystem/step_end.h"
#include "ui/long_step.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "volume/disc_directory.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Sectors written by one transfer (the copy buffer's size).
constexpr std::uint32_t sectors_per_write = 96;

const char* const read_failed_text = "Cannot read the source file.\n";

struct disc_checkin {
    output_policy policy;
    dos_file source;
    std::string source_name;  // the file's own name, upper case
    std::uint32_t source_size = 0;
    int drive = 0;
    char letter = 'A';
    disc_directory dir;
    checkin_file_type type;
    std::string name = std::string(kov_name_size, ' ');
    std::optional<std::uint32_t> replaced;  // slot of the KOV file of the same name, when replaced
    std::uint32_t slot = 0;                 // the new entry's
    dos_file data;                          // the file as it goes on the disc
    std::uint32_t sectors = 0;
    std::uint32_t start = 0;
};

std::string drive_text(const disc_checkin& run) { return "drive " + std::string(1, run.letter) + ":"; }

std::string quoted_name(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return "\"" + std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1)) + "\"";
}

std::string sectors_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

// The disc is a YUF disc that may be written, and its directory reads.
bool open_disc(disc_checkin& run) {
    const yuf_probe probe = yuf_probe_drive(run.drive);
    if (probe.failed()) {
        show_message(scratch_text("A read error has occurred while reading drive %c.\n", run.letter));
        return false;
    }
    if (!probe.is_yuf()) {
        show_message(scratch_text("The disc in drive %c is not an XR YUF disc.\n", run.letter));
        return false;
    }
    if (const std::string why = floppy_write_protection(run.drive); !why.empty()) {
        const std::string path = floppy_path(run.drive);
        show_message("The disc in drive " + std::string(1, run.letter) + (path.empty() ? "" : " (" + path + ")") +
                     " is write-protected: " + why + ".\n");
        return false;
    }
    const disc_directory_result read = read_disc_directory(run.drive, run.dir);
    if (!read.ok()) {
        show_message(disc_directory_problem(run.dir, read, run.letter));
        return false;
    }
    return true;
}

// The type and the KOV name (the answers), and whether a KOV file of that
// name is there to be replaced.
step_end choose(disc_checkin& run, const checkin_answers& answers) {
    run.type = answers.file_type();
    if (run.type.type == 0) { return step_end::leave; }
    dos_to_kov_name(run.source_name, run.name, run.type.type);
    if (answers.kov_name(run.name) == name_answer::cancelled) { return step_end::leave; }
    clean_kov_name(run.name);
    run.replaced = find_disc_entry(run.dir, run.name);
    if (!run.replaced) { return step_end::next; }
    switch (answers.replace(run.name)) {
        case replace_answer::replace: return step_end::next;
        case replace_answer::leave: return step_end::leave;
        case replace_answer::refused: break;
    }
    return step_end::fail;
}

// The first free slot; a replaced entry's own counts as free (it is purged).
bool take_slot(disc_checkin& run) {
    const std::optional<std::uint32_t> free = first_free_disc_slot(run.dir);
    if (run.replaced && (!free || *run.replaced < *free)) {
        run.slot = *run.replaced;
        return true;
    }
    if (free) {
        run.slot = *free;
        return true;
    }
    show_message("The destination YUF directory is full!\n" +
                 scratch_text("The directory of the disc in %s has %u entries, every one of them in use.\n",
                              drive_text(run).c_str(), static_cast<unsigned>(run.dir.slots())));
    return false;
}

// A file stored unchanged: copied and filled with FF to whole sectors.
std::int64_t copy_padded(dos_handle source, dos_handle destination, std::uint32_t size) {
    if (dos_seek(source, 0, 0) != 0) { return conversion_read_failed; }
    std::vector<std::uint8_t> block(std::size_t{sectors_per_write} * yuf_sector_size);
    std::uint32_t left = size;
    while (left > 0) {
        const std::size_t want = std::min<std::size_t>(left, block.size());
        const std::span<std::uint8_t> part(block.data(), want);
        if (dos_read(source, part) != static_cast<long>(want)) { return conversion_read_failed; }
        if (dos_write(destination, part) != static_cast<long>(want)) { return -1; }
        left -= static_cast<std::uint32_t>(want);
    }
    const std::uint32_t sectors = static_cast<std::uint32_t>((std::uint64_t{size} + 255) / 256);
    const std::vector<std::uint8_t> fill(std::size_t{sectors} * 256 - size, 0xFF);
    if (dos_write(destination, fill) != static_cast<long>(fill.size())) { return -1; }
    return sectors;
}

// The file in whole sectors, as a check-in into a directory places it.
bool put_together(disc_checkin& run) {
    if (check_source_form(run.type.type, run.source.get(), run.source_size, run.type.record_bytes) != 0) {
        return false;
    }
    run.data.reset(dos_create_scratch());
    std::int64_t sectors = -1;
    if (run.data) {
        switch (run.type.type) {
            case type_dos_text:
                run.type.type = type_ascii;
                sectors = dos_text_to_ascii(run.source.get(), run.data.get());
                break;
            case type_systm:
                sectors = copy_with_load_address(run.source.get(), run.data.get(), run.type.load, run.source_size,
                                                 false);
                break;
            default: sectors = copy_padded(run.source.get(), run.data.get(), run.source_size); break;
        }
    }
    if (sectors < 0 || dos_seek(run.data.get(), 0, 2) != sectors * 256) {
        show_message(sectors == conversion_read_failed ? read_failed_text : "Copy failed.\n");
        return false;
    }
    run.sectors = static_cast<std::uint32_t>(sectors);
    return true;
}

// The file of `sectors` goes after the last file (purged ones too: their
// sectors are still on the disc); refused when it does not fit before the
// disc's end.
bool find_room(disc_checkin& run, std::uint32_t sectors) {
    const std::uint64_t end = end_of_disc_files(run.dir);
    const std::uint64_t disc = run.dir.volume_sectors;
    const std::uint64_t left = end < disc ? disc - end : 0;
    if (sectors <= left) {
        run.start = static_cast<std::uint32_t>(end);
        return true;
    }
    std::string why = quoted_name(run.name) + " needs " + sectors_text(sectors) + "; the disc in " +
                      drive_text(run) + " has " + std::to_string(left) + " left after its last file";
    if (end > disc) {
        why += " (its directory names sectors up to " + std::to_string(end - 1) + ", past its last, " +
               std::to_string(disc - 1) + ")";
    }
    show_message("There is not enough space on the YUF disc for this file.\n" + why + ".\n");
    return false;
}

void show_write_failure(const disc_checkin& run) {
    show_message("Write to the destination YUF disc failed.\n" + quoted_name(run.name) +
                 " was not checked in: " + failed_sector_text(yuf_last_failure(), true) + ".\n");
}

bool write_data(disc_checkin& run) {
    if (dos_seek(run.data.get(), 0, 0) != 0) {
        show_message("Copy failed.\n");
        return false;
    }
    std::vector<std::uint8_t> block(std::size_t{sectors_per_write} * yuf_sector_size);
    for (std::uint32_t written = 0; written < run.sectors;) {
        if (long_step_stopping()) { return false; }  // the run is stopping: the disc is not saved
        const std::uint32_t count = std::min(sectors_per_write, run.sectors - written);
        const std::span<std::uint8_t> part(block.data(), std::size_t{count} * yuf_sector_size);
        if (dos_read(run.data.get(), part) != static_cast<long>(part.size())) {
            show_message("Copy failed.\n");
            return false;
        }
        if (!yuf_wsector(run.drive, part, run.start + written, static_cast<int>(count)).ok()) {
            show_write_failure(run);
            return false;
        }
        written += count;
    }
    return true;
}

// The new entry (and the end marker after it, the replaced entry purged),
// written after the data: first a sector past the end marker, which no
// reader looks at yet, then the entry's, then the purged one's.
bool write_entry(disc_checkin& run) {
    disc_directory& dir = run.dir;
    yuf_dir_entry entry = dir.entry(run.slot);
    make_empty_entry(entry.bytes);
    fill_checkin_entry(entry, {run.name, run.type.type, run.sectors, run.type.record_bytes, run.type.exec,
                                std::nullopt, {}});
    entry.set_start(run.start);

    // One slot of each directory sector to write, in order. A replaced
    // entry lies before the end marker and the new one takes the first
    // free slot, never after it: the marker moves only without a replacement.
    std::vector<std::uint32_t> slots;
    const std::uint32_t next = run.slot + 1;
    if (run.slot == dir.used_slots && next < dir.slots() && dir.entry(next).type() != type_end) {
        make_empty_entry(dir.entry(next).bytes);
        if (dir.sector_of(next) != dir.sector_of(run.slot)) { slots.push_back(next); }
    }
    slots.push_back(run.slot);
    if (run.replaced && *run.replaced != run.slot) {
        dir.entry(*run.replaced).set_type(type_purged);
        if (dir.sector_of(*run.replaced) != dir.sector_of(run.slot)) { slots.push_back(*run.replaced); }
    }
    for (const std::uint32_t slot : slots) {
        if (!write_disc_directory_sector(dir, slot).ok()) {
            show_write_failure(run);
            return false;
        }
    }
    return true;
}

}  // namespace

operation_end check_in_to_disc(checkin_disc_request& request) {
    disc_checkin run;
    run.policy = request.policy;
    run.source = std::move(request.source.file);
    run.source_size = request.source.size;
    run.drive = request.drive_index;
    run.letter = request.drive_letter;
    std::string path = request.source.path;
    run.source_name = path_file_part(path);
    if (!open_disc(run)) { return operation_end::failed; }
    // Whatever ends the run before its entry is written leaves an image as
    // it was: it is not saved.
    const auto refused = [&run](operation_end end) {
        drop_floppy_changes(run.drive);
        return end;
    };
    if (const step_end chosen = choose(run, request.answers); chosen != step_end::next) {
        return refused(chosen == step_end::leave ? operation_end::left : operation_end::failed);
    }
    // A file stored as it is (or with its load address) has its length now:
    // one that cannot fit is refused before it is read.
    const bool converted = run.type.type == type_dos_text;
    const auto whole_sectors = static_cast<std::uint32_t>((std::uint64_t{run.source_size} + 255) / 256);
    if (!take_slot(run) || (!converted && !find_room(run, whole_sectors)) || !put_together(run) ||
        !find_room(run, run.sectors)) {
        return refused(operation_end::failed);
    }
    run.source.close();
    if (run.policy.shows_progress()) {
        console_printf("The name of the destination file on the disc in %s is \"%s\".\n", drive_text(run).c_str(),
                       run.name.c_str());
        console_printf("Writing it to %s from sector %u.\n", sectors_text(run.sectors).c_str(),
                       static_cast<unsigned>(run.start));
    }
    if (!write_data(run) || !write_entry(run)) { return refused(operation_end::failed); }
    if (run.policy.shows_progress()) {
        console_write("File successfully checked in.\n");
        if (run.policy.batch) { console_write("\n"); }
    }
    return operation_end::done;
}

}  // namespace kov
