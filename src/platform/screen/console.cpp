// Console output: on the emulated screen in interactive mode, else the
// process's standard output; the error stream; the capture seam for tests.
#include "platform/screen/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/screen/console_charset.h"
#include "platform/screen/piped_text.h"
#include "platform/screen/video.h"

namespace kov {
namespace {

bool on_screen = false;
output_capture* active_capture = nullptr;

// Standard output is gathered here and written in large pieces when it goes
// to a file or a pipe; a terminal gets every piece at once, as it is printed.
std::string pending_output;
constexpr std::size_t pending_limit = 16384;

// Console text for a file or pipe loses the blanks that pad its lines.
piped_text piped_console;

// The error of the first write to standard output that failed (a full disc,
// a closed pipe while SIGPIPE is ignored); 0 while every write went out.
int output_error = 0;

// Writes all bytes to a descriptor (retrying short writes); the error of a
// write that fails, or 0.
int write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) { continue; }
        if (n < 0) { return errno; }
        if (n == 0) { return EIO; }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Standard output, until a write of it failed: what follows that would be
// lost as well, and the failure is what the exit reports.
void write_output(std::string_view text) {
    if (output_error == 0) { output_error = write_fd(STDOUT_FILENO, text); }
}

// Writes out what is gathered; the blanks the piped text holds stay held.
void write_pending() {
    if (pending_output.empty()) { return; }
    write_output(pending_output);
    pending_output.clear();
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
    // What was printed before comes first, so that a log keeps the order.
    write_pending();
    // A message names paths and arguments as given: on a terminal none of
    // their control bytes may act. A file or pipe gets them as they are.
    static const bool to_terminal = ::isatty(STDERR_FILENO) != 0;
    if (to_terminal) {
        (void)write_fd(STDERR_FILENO, host_text_for_terminal(text));
    } else {
        (void)write_fd(STDERR_FILENO, text);  // nowhere left to report a failure of this one
    }
}

namespace {

bool stdout_is_terminal() {
    static const bool to_terminal = ::isatty(STDOUT_FILENO) != 0;
    return to_terminal;
}

// Standard output: to a terminal at once, else gathered.
void put_output(std::string_view text);

}  // namespace

std::string output_text_of(std::string_view cp437) {
    if (active_capture != nullptr || !stdout_is_terminal()) { return std::string(cp437); }
    return cp437_for_terminal(cp437);
}

void output_write(std::string_view text) {
    if (active_capture != nullptr) {
        // The program's text as it printed it, padding included.
        active_capture->out_ += text;
        return;
    }
    if (stdout_is_terminal()) {
        // The program's text is code page 437: a terminal shows it in the
        // user's character set. Files and pipes keep the bytes, without the
        // blanks that pad lines for the screen.
        put_output(cp437_for_terminal(text));
        return;
    }
    put_output(piped_console.take(text));
}

void output_write_host(std::string_view text) {
    if (active_capture != nullptr) {
        active_capture->out_ += text;
        return;
    }
    // Blanks the console text holds go before what follows them.
    if (!stdout_is_terminal()) { put_output(piped_console.release()); }
    put_output(text);
}

namespace {

void put_output(std::string_view text) {
    if (text.empty()) { return; }
    static const bool flushed_at_exit = std::atexit(output_flush) == 0;
    if (stdout_is_terminal()) {
        write_output(text);
        return;
    }
    if (!flushed_at_exit) {
        write_output(text);
        return;
    }
    pending_output += text;
    if (pending_output.size() >= pending_limit) { write_pending(); }
}

}  // namespace

void output_flush() {
    // Output stops here (a key is awaited, the screen starts, the exit): the
    // blanks a prompt ends with go out.
    put_output(piped_console.release());
    write_pending();
}

std::string output_failure() {
    output_flush();
    return output_error == 0 ? std::string{} : std::string(std::strerror(output_error));
}

bool output_wants_colour() {
    if (active_capture != nullptr || ::isatty(STDOUT_FILENO) == 0) { return false; }
    const char* no_color = std::getenv("NO_COLOR");
    return no_color == nullptr || no_color[0] == '\0';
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
