// How a run presents its work: on the menu's screen, or as a command's lines
// on standard output (some of them left out, or one JSON document instead).
#pragma once

namespace kov {

struct output_policy {
    bool batch = false;  // a command's run: no prompts, messages to standard error
    bool quiet = false;  // (/Q) progress and listing lines left out
    // --json: YUFCAT and VERIFY print one JSON document instead of their
    // listing. --map: YUFCAT of a YUF disc draws the disc's sectors after the
    // listing. The two never come together.
    bool json = false;
    bool map = false;
    // --status: VERIFY exits 2 when it found a problem that it did not
    // repair (as fsck tells its findings), instead of 0.
    bool status = false;
    // --salvage: YUF2DOS goes on past a file with unreadable sectors, copies
    // every file that reads, names those left out and fails (exit 1).
    bool salvage = false;

    [[nodiscard]] bool interactive() const { return !batch; }
    [[nodiscard]] bool shows_progress() const { return !quiet; }
    [[nodiscard]] bool json_document() const { return json && batch; }
    [[nodiscard]] bool draws_map() const { return map && batch; }
};

}  // namespace kov
