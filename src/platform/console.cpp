// Console output: on the emulated screen in interactive mode, else the
// process's standard output; the error stream; the capture seam for tests.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "platform/video.h"

namespace kov {
namespace {

bool on_screen = false;
output_capture* active_capture = nullptr;

// Writes all bytes to a descriptor (retrying short writes).
void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) { return; }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void console_write(std::string_view text) {
    if (!on_screen) {
        output_write(text);
        return;
    }
    for (const char ch : text) { video_put_console_char(0, static_cast<std::uint8_t>(ch)); }
}

void console_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        console_write(std::string_view(text.data(), static_cast<std::size_t>(length)));
    }
    va_end(args);
}

void console_set_screen(bool on) { on_screen = on; }
bool console_on_screen() { return on_screen; }

void error_write(std::string_view text) {
    if (active_capture != nullptr) {
        active_capture->err_ += text;
        return;
    }
    write_fd(STDERR_FILENO, text);
}

void output_write(std::string_view text) {
    if (active_capture != nullptr) {
        active_capture->out_ += text;
        return;
    }
    // Unbuffered, so that output and error lines keep their order in a log.
    write_fd(STDOUT_FILENO, text);
}

output_capture::output_capture() : previous_(active_capture) { active_capture = this; }
output_capture::~output_capture() { active_capture = previous_; }
const std::string& output_capture::out() const { return out_; }
const std::string& output_capture::err() const { return err_; }
void output_capture::clear() {
    out_.clear();
    err_.clear();
}

}  // namespace kov
