// A fresh emulated machine for each fuzz input: drive C: is a private
// temporary directory (so no input can reach a host file outside it), the
// keyboard is at its end, and the streams are captured.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "frame/command_line.h"
#include "frame/frame.h"
#include "frame/start_up.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/process_state.h"

namespace kov::fuzzing {

inline const std::filesystem::path& fuzz_root() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kov-fuzz-" + std::to_string(::getpid()));
    return root;
}

// Empties drive C: for the next input. The directory itself is made once and
// kept (and is the host's working directory throughout): only what the last
// input left in it is removed.
inline void clear_fuzz_root() {
    static bool made = false;
    std::error_code ec;
    if (!made) {
        std::filesystem::remove_all(fuzz_root(), ec);
        std::filesystem::create_directories(fuzz_root());
        std::filesystem::current_path(fuzz_root());
        made = true;
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_root())) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// libdsk 1.5.9 leaves the file open when one of its drivers gives up on a
// malformed image (the memory of that is in lsan.supp); the file is the
// program's temporary copy of the image (".<image>.kov-XXXXXX"), or the
// image itself when libdsk was asked which of the formats it only reads the
// file is. Those descriptors are closed after each input (the operation has
// ended, so the program holds none of them), or a long run slows down
// scanning them and then runs out of them. Any other descriptor left open
// still accumulates and ends the run.
inline void close_libdsk_leftovers(const std::string& image) {
    std::error_code ec;
    const std::string copies = fuzz_root().string() + "/.";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        const bool copy = target.rfind(copies, 0) == 0 && target.find(".kov-") != std::string::npos;
        const bool named = target == image || target == image + " (deleted)";
        if (ec || !(copy || named)) { continue; }
        ::close(std::stoi(entry.path().filename().string()));
    }
}

class fuzz_machine {
public:
    // `drive_a`: what drive A: holds, a path below drive C: (a disc image, or
    // one not there yet), or none.
    explicit fuzz_machine(const std::string& drive_a = {}) : images_(!drive_a.empty()) {
        clear_fuzz_root();
        capture().clear();
        machine() = machine_config{};
        machine().drive_path[2] = fuzz_root().string();
        if (images_) { machine().drive_path[0] = (fuzz_root() / drive_a).string(); }
        machine().durable = false;  // a scratch directory: nothing to keep across a crash
        start_fresh_machine();
    }
    ~fuzz_machine() {
        machine_end_operation();
        if (images_) { close_libdsk_leftovers(machine().drive_path[0]); }
    }
    fuzz_machine(const fuzz_machine&) = delete;
    fuzz_machine& operator=(const fuzz_machine&) = delete;

    int run(const std::vector<std::string>& args) {
        machine_end_operation();
        return run_command_line(args);
    }
    [[nodiscard]] const output_capture& output() const { return capture(); }

private:
    // One capture for the whole run, emptied for each input: it keeps its
    // room, so a long catalog is not copied into ever larger buffers again.
    static output_capture& capture() {
        static output_capture kept;
        return kept;
    }
    bool images_;  // only an image can leave libdsk's descriptors behind
    key_script keys_{std::vector<int>{}};
};

// Written with the host's calls: a stream per file costs more than the
// file itself, several times for every input.
inline void write_file(const std::string& relative, std::span<const std::uint8_t> bytes) {
    const auto p = fuzz_root() / relative;
    std::filesystem::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) { return; }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) { break; }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace kov::fuzzing
