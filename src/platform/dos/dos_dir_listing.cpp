// The command processor's "DIR <path> /W /P", made inside the program: a
// wide listing of a directory (or of the names matching a pattern), five
// names a line, pausing whenever a screenful has been shown.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fnmatch.h>

#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_drives.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"

namespace kov {

using namespace dos_internal;

namespace {

// Resolves the directory part of the path, gathers and sorts the matching host names in memory,
// and only then prints, so a path that cannot be listed gives one message and a return of 1 with
// no heading. Names are matched and sorted in their host spelling and cut to 8+3 only as rows are
// built. The pager is made after those checks because it reads the cursor row to size the first
// page, and it counts only lines sent through line().
constexpr int names_per_line = 5;
// A name takes 12 characters, leaving 4 blanks between columns; the fifth starts at 64 and ends
// before column 80.
constexpr int column_width = 16;
constexpr int last_listing_row = 21;   // rows 22..24 stay for the pause lines
constexpr int lines_per_stream_page = 23;

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') { c = static_cast<char>(c - 'a' + 'A'); }
    }
    return text;
}

// A host name in DOS's column form "NAME     EXT" (8 + blank + 3).
std::string dos_column(const std::string& name) {
    std::string base = name;
    std::string extension;
    if (name != "." && name != "..") {
        // The last dot splits the name, and a leading dot does not count: "notes.backup.txt"
        // becomes "NOTES.B~ TXT". Different long names can therefore look the same in the listing.
        if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
            base = name.substr(0, dot);
            extension = name.substr(dot + 1);
        }
    }
    base = upper(base);
    extension = upper(extension);
    if (base.size() > 8) { base = base.substr(0, 7) + "~"; }
    if (extension.size() > 3) { extension.resize(3); }
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return base + " " + extension;
}

// Writes the listing line by line and pauses after each screenful.
class paged_output {
public:
    paged_output() {
        if (console_on_screen()) {
            int column = 0;
            bios_get_cursor(0, first_row_, column);
            // With the cursor on row 5 a page has 21 - 5 + 1 = 17 lines; from row 21 down no
            // useful page is left, so it is counted from row 1 and has 21.
            if (first_row_ >= last_listing_row) { first_row_ = 1; }
            page_lines_ = last_listing_row - first_row_ + 1;
        } else {
            page_lines_ = lines_per_stream_page;
        }
    }
    void line(std::string text) {
        // Pausing before the line that would overflow, not after the last that fits, lets a
        // listing that exactly fills the page end without a prompt.
        if (paging_ && lines_ == page_lines_) { pause(); }
        while (!text.empty() && text.back() == ' ') { text.pop_back(); }
        console_write(text + "\n");
        ++lines_;
    }

private:
    void pause() {
        console_write("Strike a key when ready . . . ");
        const int key = dos_read_key();
        if (key == 0) { dos_read_key(); }        // the scan code of an extended key
        if (key == key_end_of_input) { paging_ = false; }  // nobody to wait for
        if (console_on_screen()) {
            // The attribute is read before blanking so that the cleared rows keep their colours;
            // rows above first_row_ stay as they were.
            const std::uint8_t attribute = video_attribute(0, first_row_, 0);
            video_blank_rows(0, attribute, first_row_, screen_rows - first_row_);
            bios_set_cursor(0, first_row_, 0);
        } else {
            console_write("\n");
        }
        lines_ = 0;
    }
    int first_row_ = 0;
    int page_lines_ = lines_per_stream_page;
    int lines_ = 0;
    bool paging_ = true;
};

std::string display_path(int drive, const std::vector<std::string>& parts) {
    std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) { text += '\\'; }
        text += upper(parts[i]);
    }
    return text;
}

}  // namespace

int dos_dir_listing(std::string_view path) {
    // A wildcard in the last name makes it a pattern over its directory.
    std::string_view directory = path;
    std::string pattern;
    const auto cut = path.find_last_of("\\/:");
    // "C:*.TXT" splits into "C:" and "*.TXT". A wildcard in an earlier name stays in the directory
    // part, which resolve refuses.
    const std::size_t last_name = cut == std::string_view::npos ? 0 : cut + 1;
    if (path.find_first_of("*?", last_name) != std::string_view::npos) {
        pattern = std::string(path.substr(last_name));
        directory = path.substr(0, last_name);
    }
    // Checked ahead of resolve, which reports a missing drive as path_not_found, like a missing
    // directory.
    if (path.size() >= 2 && path[1] == ':' && !drive_exists((path[0] | 0x20) - 'a')) {
        console_write("Invalid drive\n");
        return 1;
    }
    host_path target;
    if (resolve(directory.empty() ? std::string_view(".") : directory, target) != dos_error::none ||
        !target.exists) {
        console_write("File not found\n");
        return 1;
    }

    std::vector<std::string> names;
    std::vector<std::string> listed_parts = target.parts;
    if (target.is_directory) {
        DIR* listing = ::opendir(target.host.c_str());
        if (listing == nullptr) {
            console_write("File not found\n");
            return 1;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") { continue; }
            if (name.front() == '.') { continue; }  // hidden on the host
            // The whole host name is matched, not its 8+3 form, so "*.TXT" finds notes.backup.txt.
            if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) { continue; }
            names.push_back(name);
        }
        ::closedir(listing);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return upper(a) < upper(b);
        });
        // Added after sorting so that they stay in front. They count as files in the summary, and
        // keep an empty subdirectory from ending in "File not found".
        if (!target.parts.empty() && pattern.empty()) { names.insert(names.begin(), {".", ".."}); }
    } else {
        // A path to a single file lists that name alone, under the heading of its parent
        // directory.
        names.push_back(target.parts.back());
        listed_parts.pop_back();
    }
    if (names.empty()) {
        console_write("File not found\n");
        return 1;
    }

    paged_output out;
    out.line(std::string(" Volume in drive ") + static_cast<char>('A' + target.drive) + " has no label");
    out.line(" Directory of  " + display_path(target.drive, listed_parts));
    out.line("");
    std::string row;
    int in_row = 0;
    for (const std::string& name : names) {
        // Pads to the start of the next column: the second name begins at 16, the third at 32.
        if (in_row > 0) { row.resize(static_cast<std::size_t>(in_row * column_width), ' '); }
        row += dos_column(name);
        if (++in_row == names_per_line) {
            out.line(row);
            row.clear();
            in_row = 0;
        }
    }
    if (in_row > 0) { out.line(row); }

    std::uint32_t available = 0;
    int sectors_per_cluster = 0;
    int bytes_per_sector = 0;
    std::uint64_t free_space = 0;
    // When the figure cannot be had, the summary shows 0 bytes free and the listing still
    // succeeds.
    if (dos_get_disk_free(target.drive, available, sectors_per_cluster, bytes_per_sector)) {
        free_space = std::uint64_t{available} * static_cast<std::uint64_t>(sectors_per_cluster) *
                     static_cast<std::uint64_t>(bytes_per_sector);
    }
    char summary[80];
    std::snprintf(summary, sizeof summary, "%9zu File(s) %9" PRIu64 " bytes free", names.size(), free_space);
    out.line(summary);
    return 0;
}

}  // namespace kov
