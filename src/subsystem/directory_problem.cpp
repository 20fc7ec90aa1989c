// The reason line after a message about a directory's KOVYUF.DIR, from what
// the host has at its path.
#include "subsystem/directory_problem.h"

#include <array>

#include "platform/dos/host_paths.h"
#include "platform/media/drive_contents.h"
#include "platform/media/floppy_images.h"
#include "subsystem/directory_file.h"
#include "subsystem/scratch_text.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

// Why a DOS call failed, in the words of its error code.
std::string dos_error_words(dos_error error) {
    switch (error) {
    case dos_error::file_not_found:
    case dos_error::path_not_found: return "it does not exist";
    case dos_error::access_denied: return "access denied";
    case dos_error::write_protected: return "the disc is write-protected";
    case dos_error::not_ready: return "the drive is not ready";
    default: return "DOS error " + std::to_string(static_cast<int>(error));
    }
}

// What a file named where a directory was meant is, when it is something
// the user may have taken for one: an empty file, a FAT disc image, a YUF
// disc image (which only YUFCAT and the copies take in place of a drive).
std::string named_file_kind(const std::string& shown, const std::string& host) {
    if (dos_file file(dos_open(shown, open_mode::read)); file && dos_seek(file.get(), 0, 2) == 0) {
        return " It is empty: no disc image either.";
    }
    if (file_has_fat_boot_sector(host)) {
        return " It is a FAT disc image of 512-byte sectors, not a YUF disc: use mtools for its files (mdir -i " +
               host + ").";
    }
    if (machine_looks_like_image(host)) {
        return " It is a disc image: this command works on a KOV directory; copy the disc into one first (kov Y2D " +
               shown + " work).";
    }
    return {};
}

}  // namespace

std::string directory_named_file_problem(const std::string& name) {
    const dos_path_look look = look_at_dos_path(name);
    if (look.state != dos_path_state::file) { return {}; }
    return name + " is a file, not a directory." + named_file_kind(name, look.host) + "\n";
}

std::string directory_file_problem(const std::string& directory, dos_error error, bool opened,
                                   directory_file_use use) {
    const std::string path = directory + kov_directory_name;
    const dos_path_look look = look_at_dos_path(path);
    switch (look.state) {
    case dos_path_state::missing_directory:
        // A file named where the directory was meant (a typing slip, or an
        // image file that was no image) is said to be one.
        if (std::string named = directory_named_file_problem(look.missing); !named.empty()) { return named; }
        return "There is no directory " + look.missing + ".\n";
    case dos_path_state::missing:
        return "There is no " + std::string(kov_directory_name) + " in " + directory +
               ": it is not a KOV directory.\n";
    case dos_path_state::directory:
    case dos_path_state::other: return path + " is not a file.\n";
    case dos_path_state::file:
        if (opened) { return path + " is too short for a directory file: it holds no volume label.\n"; }
        return path + " cannot be opened for " + (use == directory_file_use::write ? "writing" : "reading") + " (" +
               dos_error_words(error) + ").\n";
    case dos_path_state::unknown: break;
    }
    return {};
}

std::string directory_file_damage(dos_handle file, const std::string& path) {
    const long size = dos_seek(file, 0, 2);
    std::array<std::uint8_t, label_size> label{};
    const long label_read = size >= 0 ? read_directory_sector_part(file, 0, label) : -1;
    dos_seek(file, 0, 0);
    if (label_read < 0) { return {}; }
    constexpr long label_fields = 32;  // where the label's fields end
    if (size < label_fields) {
        return scratch_text("%s is %ld bytes long: too short to hold the volume label of a directory file.\n",
                            path.c_str(), size);
    }
    const yuf_label_view view{label};
    if (!view.has_identifier()) {
        return scratch_text("%s has a label that cannot be: it begins %02X %02X, not 80 00 as every YUF label does.\n",
                            path.c_str(), label[0], label[1]);
    }
    const directory_place place = directory_place::of(view);
    if (place.start == 0 && place.length != 0) {
        return path + " has a label that cannot be: it puts the directory at sector 0, the label's own.\n";
    }
    const long directory_end = directory_sector_offset(place.name_table_sector());
    if (size < directory_end) {
        return scratch_text("%s is %ld bytes long, shorter than its label says: the directory it places at sectors "
                            "%u to %u ends at byte %ld.\n",
                            path.c_str(), size, static_cast<unsigned>(place.start),
                            static_cast<unsigned>(place.name_table_sector() - 1), directory_end);
    }
    if ((size - directory_end) % static_cast<long>(name_record_size) != 0) {
        return scratch_text("%s is %ld bytes long: it ends inside a DOS-name record of the table that begins at byte "
                            "%ld.\n",
                            path.c_str(), size, directory_end);
    }
    return {};
}

}  // namespace kov
