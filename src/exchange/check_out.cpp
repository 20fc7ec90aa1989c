// Check-out: find a KOV file by its exact name, decide the destination DOS
// file, export (rename, copy or convert), then purge the entry unless the
// user keeps the original.
#include "exchange/check_out.h"

#include <algorithm>
#include <cstdint>

#include "disc/drive_services.h"
#include "exchange/text_to_dos.h"
#include "frame/state.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "subsystem/dos_names.h"
#include "subsystem/kov_directory.h"
#include "ui/keys.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "volume/catalog.h"
#include "volume/yuf_volume.h"

namespace kov {

namespace {

constexpr std::size_t kov_name_length = 10;
constexpr std::size_t sector_size = 256;
constexpr std::size_t overwrite_name_length = 12;  // no more suffix letters from here
constexpr int find_attempts = 3;

// KOVYUF.DIR is read-only at rest: whatever ends the check-out sets it again.
struct readonly_again {
    std::string path;
    ~readonly_again() { dos_set_readonly(path, true); }
};

void upcase_ascii(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') { c = static_cast<char>(c - 'a' + 'A'); }
    }
}

yuf_dir_entry entry_of(found_kov_file& found) {
    return yuf_dir_entry{std::span<std::uint8_t, dir_entry_size>(found.entry)};
}

// The typed name cut to 10 characters and padded with blanks.
std::string padded_kov_name(std::string_view typed) {
    std::string name(typed.substr(0, kov_name_length));
    name.resize(kov_name_length, ' ');
    return name;
}

}  // namespace

std::size_t upcase_path_file_part(std::string& path) {
    const std::size_t separator = path.find_last_of("\\:");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    std::string tail = path.substr(start);
    upcase_ascii(tail);
    path.replace(start, std::string::npos, tail);
    return start;
}

std::string path_file_part(std::string_view path) {
    std::string copy(path);
    const std::size_t start = upcase_path_file_part(copy);
    return copy.substr(start);
}

char type_suffix_letter(std::uint16_t type) {
    switch (type) {
        case type_ascii: return 'A';
        case type_bin: return 'B';
        case type_code: return 'C';
        case type_bdat: return 'D';
        case type_data: return 'D';
        case type_prog: return 'P';
        case type_systm: return 'S';
        case type_text: return 'T';
        case type_morvo: return 'U';
        default: return 'X';
    }
}

void add_suffix_letter(std::string& name, std::uint16_t type) {
    if (name.size() == 8) { name += '.'; }
    name += type_suffix_letter(type);
}

std::string dos_text_name(std::string_view plain_dos_name) {
    const std::string_view base = plain_dos_name.substr(0, plain_dos_name.find('.'));
    return std::string(base.substr(0, 8)) + ".TXT";
}

std::string_view statistics_type_name(std::uint16_t type) {
    switch (type) {
        case type_ascii: return "ASCII";
        case type_systm: return "SYSTM";
        case type_morvo: return "Morvo";
        case type_prog: return "PROG";
        case type_bdat: return "BDAT";
        case type_bin: return "BIN";
        case type_data: return "Data";
        case type_code: return "Code";
        case type_text: return "Text";
        default: return "UNKNOWN";
    }
}

int find_kov_file(dos_handle directory, std::string_view name, found_kov_file& found) {
    std::array<std::uint8_t, sector_size> label{};
    if (dos_seek(directory, 0, 0) != 0 || dos_read(directory, label) < 20) { return -1; }
    found.dir_start = static_cast<std::uint16_t>(get_be32(std::span(label).subspan(8, 4)) & 0xFFFF);
    found.dir_length = static_cast<std::uint16_t>(get_be32(std::span(label).subspan(16, 4)) & 0xFFFF);

    std::uint32_t slot = 0;
    for (std::uint32_t n = 0; n < found.dir_length; ++n) {
        const std::uint32_t sector = found.dir_start + n;
        const long position = static_cast<long>(sector) * static_cast<long>(sector_size);
        if (dos_seek(directory, position, 0) != position) { return -1; }
        if (dos_read(directory, found.sector_buffer) != static_cast<long>(sector_size)) { return -1; }
        for (int k = 0; k < entries_per_sector; ++k, ++slot) {
            const yuf_dir_entry entry = entry_at(found.sector_buffer, k);
            const std::uint16_t type = entry.type();
            if (type == type_purged) { continue; }
            if (type == type_end) { return -1; }
            if (entry.name() == name) {
                found.slot = slot;
                found.sector = sector;
                std::copy(entry.bytes.begin(), entry.bytes.end(), found.entry.begin());
                return type;
            }
        }
    }
    return -1;
}

int parse_destination(std::string& text, std::string& directory, std::string& file) {
    directory.clear();
    file.clear();
    upcase_ascii(text);
    if (!text.empty() && text.back() == ':') {
        if (!dos_exists(text + "\\.")) { return -1; }
        directory = text;
        return 0;
    }
    std::string probe = text;
    if (probe.empty() || probe.back() != '\\') { probe += '\\'; }
    if (dos_exists(probe + ".")) {
        directory = probe;
        return 0;
    }
    if (text == "." || text == ".." || (!text.empty() && text.back() == '.')) { return -1; }
    const std::size_t start = upcase_path_file_part(text);
    if (start == 0) {
        file = text;
        return 0;
    }
    if (!dos_exists(text.substr(0, start) + ".")) { return -1; }
    directory = text.substr(0, start);
    file = text.substr(start);
    return 0;
}

int purge_entry(dos_handle directory, found_kov_file& found) {
    const std::size_t offset = (found.slot % entries_per_sector) * dir_entry_size;
    found.sector_buffer[offset + 10] = 0x00;
    found.sector_buffer[offset + 11] = 0x00;
    const long position = static_cast<long>(found.sector) * static_cast<long>(sector_size);
    if (dos_seek(directory, position, 0) != position) { return -1; }
    if (dos_write(directory, found.sector_buffer) != static_cast<long>(sector_size)) { return -1; }
    // The slot's DOS-name record goes with the entry.
    const dos_name_record cleared{};
    dos_name_store(cleared, directory, found.slot,
                   static_cast<std::uint32_t>(found.dir_start) + found.dir_length);
    return 0;
}

void show_statistics(const found_kov_file& found, dos_handle source) {
    const std::span<const std::uint8_t> entry(found.entry);
    const std::uint16_t type = get_be16(entry.subspan(10, 2));
    std::string text = "Please note the following statistics of the source KOV file.\n";
    text += "File type: ";
    text += statistics_type_name(type);
    text += "\n";
    text += "File size: " + std::to_string(static_cast<std::int32_t>(get_be32(entry.subspan(16, 4)))) + " blocks\n";
    if (type == type_bdat) {
        text += "Record Size: " + std::to_string(2 * static_cast<int>(get_be16(entry.subspan(30, 2)))) + "\n";
        // Bytes 8-11 of the header sector hold the number of logical records.
        std::array<std::uint8_t, 16> header{};
        std::int32_t records = 256;
        if (dos_seek(source, 0, 0) == 0 && dos_read(source, header) == static_cast<long>(header.size())) {
            records = static_cast<std::int32_t>(get_be32(std::span(header).subspan(8, 4)));
        }
        text += "Number of logical records: " + std::to_string(records) + ".\n";
    }
    console_write(text);
}

int ask_convert_option(int& delete_original) {
    clear_input_area(main_attribute);
    clear_work_area(main_attribute);
    set_cursor(0, 3, 0);
    console_write("The source file is an ASCII or TEXT type file.  Your options are:\n");
    console_write("(F1) Export without format change.\n");
    console_write("(F5) Convert to DOS text format and delete the original from the KOV system.\n");
    console_write("(F6) Convert to DOS text format and keep the original in the KOV system.\n");
    console_write("(F8) Exit this utility.\n");
    softkey_frame(frame_attribute, label_attribute);
    softkey_label(1, label_attribute, " Export ", "original");
    softkey_label(5, label_attribute, "DOS text", " del src");
    softkey_label(6, label_attribute, "DOS text", "keep src");
    softkey_label(8, label_attribute, "  Exit  ", "  util  ");
    const int key = read_fkey(";?@B");
    delete_original = key == scan_f1 + 5 ? 0 : 1;
    if (key == scan_f8) { return -1; }
    if (key == scan_f1) { return 0; }
    return 1;
}

int check_out() {
    // ---- the subsystem ----
    std::string directory;
    if (batch_mode != 0) {
        directory = source_dir;
    } else {
        const int answer = ask_directory(
            "Please type the name of the source directory. It must contain \r\n"
            "a file called KOVYUF.DIR and the disc must be writable.\r\n",
            directory, 0);
        if (answer != 0) { return answer; }
    }
    const readonly_again directory_file{directory + kov_directory_name};
    const std::string& directory_path = directory_file.path;
    dos_file kovdir;
    {
        std::array<std::uint8_t, label_size> label{};
        const bool writable = dos_set_readonly(directory_path, false) == 0;
        if (writable) { kovdir.reset(dos_open(directory_path, open_mode::read_write)); }
        if (!writable || !kovdir || yuf_parse_label(kovdir.get(), label) != 0) {
            show_message("Cannot access " + directory_path + "! Is this disc write-protected?\n");
            return -1;
        }
    }

    // ---- the KOV file ----
    found_kov_file found;
    std::string name;
    int type = -1;
    for (int attempt = 1;; ++attempt) {
        std::string typed;
        if (batch_mode != 0) {
            typed = kov_name;
        } else if (read_line("Please type the name of an KOV file exactly as it appears in CAT.\n", typed) == 0) {
            return 0;
        }
        name = padded_kov_name(typed);
        type = find_kov_file(kovdir.get(), name, found);
        if (type > 0) { break; }
        show_message("Cannot find " + name + ".\n");
        if (batch_mode != 0 || attempt == find_attempts) { return -1; }
        std::string answer;
        if (read_line("Do you want to catalog of the source directory? (Y/N)\n", answer) == 0) { return 0; }
        if (answer[0] == 'Y' || answer[0] == 'y') {
            yuf_catalog(kovdir.get());
            if (escape_flag != 0) {
                escape_flag = 0;
            } else {
                wait_key();
            }
            screen(0, main_attribute, 2, 22);
        }
    }
    const auto file_type = static_cast<std::uint16_t>(type);
    const yuf_dir_entry entry = entry_of(found);
    const std::string entry_name(entry.name());

    // ---- the source DOS file ----
    const std::string plain_name = dos_base_name(name);
    std::string source_name = plain_name;
    dos_name_lookup(source_name, kovdir.get(), found.slot,
                    static_cast<std::uint32_t>(found.dir_start) + found.dir_length);
    const std::string source_path = directory + source_name;
    dos_file source(dos_open(source_path, open_mode::read));
    if (!source) {
        show_message("Cannot access \"" + source_path + "\".\n");
        return -1;
    }
    const long size = dos_seek(source.get(), 0, 2);
    if (size < 0 || dos_seek(source.get(), 0, 0) != 0) {
        show_message("Cannot access \"" + source_path + "\".\n");
        return -1;
    }
    if (size == 0) {
        show_message("The file size is 0!\n");
        return -1;
    }
    const auto source_size = static_cast<std::uint32_t>(size);

    // ---- the destination ----
    std::string dest_directory;
    std::string file_part;
    if (batch_mode != 0) {
        if (dest_dir == "\r") {
            dest_directory = "\r";
        } else {
            std::string text = dest_dir;
            if (parse_destination(text, dest_directory, file_part) != 0) {
                show_message("Invalid pathname.\n");
                return -1;
            }
        }
    } else {
        const std::string prompt =
            "Type the destination directory/file pathname.  Hit [Enter] if the file is to\r\n"
            "be checked out to the same directory as \"" + plain_name + "\" (plus a suffix letter).\r\n";
        for (;;) {
            std::string text;
            read_line(prompt, text);
            if (text.empty()) { return 0; }
            if (text == "\r") {
                dest_directory = "\r";
                break;
            }
            if (parse_destination(text, dest_directory, file_part) == 0) { break; }
            show_message("Invalid pathname.\n");
        }
    }

    bool same = false;
    if (dest_directory.empty() || dest_directory == "\r") {
        dest_directory = directory;
        same = true;
    } else {
        const int compared = same_directory(directory, dest_directory);
        if (compared < 0) {
            show_message("Invalid pathname.\n");
            return -1;
        }
        if (compared > 0) {
            dest_directory = directory;
            same = true;
        }
    }
    bool default_name = file_part.empty();
    std::string dest_name = default_name ? plain_name : file_part;

    int convert = 0;
    int delete_original = 1;
    if (file_type == type_ascii || file_type == type_text) {
        if (batch_mode != 0) {
            convert = convert_text;
            delete_original = delete_source;
        } else {
            convert = ask_convert_option(delete_original);
            if (convert < 0) { return 0; }
        }
    }
    if (convert != 0 && default_name) {
        dest_name = dos_text_name(plain_name);
        default_name = false;
    }
    if (default_name && convert == 0 && file_type != type_systm) {
        add_suffix_letter(dest_name, file_type);
        default_name = false;
    }
    std::string dest_path = dest_directory + dest_name;

    // In its own directory an unchanged file leaves the subsystem by a rename.
    // When the user keeps the original, a copy is made instead.
    const bool rename_in_place = same && convert == 0 && delete_original != 0;

    // ---- creating the destination ----
    dos_file destination;
    while (!rename_in_place) {
        const int space = check_free_space(dest_directory, source_size);
        if (space == 0) { return -1; }
        if (space == 1) {
            destination.reset(dos_create_new(dest_path));
            if (destination) { break; }
            if (dos_last_error() == dos_error::file_exists) {
                const std::size_t start = upcase_path_file_part(dest_path);
                if (dest_path.size() - start < overwrite_name_length) {
                    std::string part = dest_path.substr(start);
                    add_suffix_letter(part, file_type);
                    dest_path = dest_path.substr(0, start) + part;
                    continue;
                }
                destination.reset(dos_create(dest_path));
                if (destination) { break; }
            }
        }
        show_message("Cannot create " + dest_path + ".\n");
        return -1;
    }

    // ---- export ----
    if (batch_mode == 0) {
        clear_work_area(main_attribute);
        place_cursor(0, 2, 0);
    }
    if (quiet_mode == 0) {
        console_write("Exporting KOV file: \"" + entry_name + "\"\nDestination DOS file: " + dest_path + "\n");
        show_statistics(found, source.get());
    }

    bool exported = false;  // an exported file exists under dest_path (or stays put)
    if (destination) {
        int result = 0;
        if (convert != 0 && file_type == type_ascii) {
            result = ascii_to_dos_text(source.get(), destination.get(), source_size, entry.length());
        } else if (convert != 0) {
            result = text_to_dos_text(source.get(), destination.get());
        } else {
            result = copy_file(source.get(), destination.get());
        }
        if (destination.close() != 0) { result = -1; }
        if (result != 0) {
            dos_delete(dest_path);
            show_message("Export failed. No new file created.\n");
            return -1;
        }
        exported = true;
    }

    bool last_step_ok = true;
    if (delete_original != 0) {
        if (purge_entry(kovdir.get(), found) != 0) {
            show_message("The source KOV file name cannot be deleted from " + directory_path + ".\n");
            last_step_ok = false;
        } else {
            source.reset();  // closed before it is renamed or deleted
            const bool writable = dos_set_readonly(source_path, false) == 0;
            if (rename_in_place) {
                if (default_name) {
                    exported = true;  // a SYSTM file keeps its DOS name, now outside the subsystem
                } else if (dos_rename(source_path, dest_path) == 0) {
                    exported = true;
                } else {
                    show_message("File " + source_path + " cannot be renamed to " + dest_path + ".\n");
                    last_step_ok = false;
                }
            } else if (!writable || dos_delete(source_path) != 0) {
                show_message("KOV file " + source_path + " cannot be deleted from the source directory.\n");
                last_step_ok = false;
            }
        }
    }

    if (quiet_mode == 0 && last_step_ok && convert != 0 && file_type == type_ascii) {
        console_write("The KOV ASCII file " + entry_name + " has been copied to the DOS text file " + dest_path + ".\n");
        console_write(delete_original != 0 ? "\"" + entry_name + "\" has been purged from the KOV file subsystem.\n"
                                           : "\"" + entry_name + "\" remains in the KOV file subsystem.\n");
    }
    // A check-out that leaves no exported file behind has failed, whatever
    // else it did.
    if (!exported) { return -1; }
    if (quiet_mode == 0) { console_write("\nCheck out completed.\n"); }
    return 0;
}

}  // namespace kov
