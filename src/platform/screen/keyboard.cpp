// The keyboard: a test script when one is alive; otherwise the terminal
// (interactive mode) or standard input (command-line mode).
#include "platform/screen/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <thread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/screen/cp437.h"
#include "platform/screen/console.h"
#include "platform/screen/job_control.h"
#include "platform/screen/key_decoder.h"
#include "platform/host/stop_signals.h"
#include "platform/screen/terminal.h"

namespace kov {
namespace {

// Decoded codes not yet read, from `front` on. A vector, not a deque: a
// deque allocates at start, in every run, even one that reads no key.
struct code_queue {
    std::vector<int> codes;
    std::size_t front = 0;
    [[nodiscard]] bool empty() const { return front == codes.size(); }
    void push_back(int code) { codes.push_back(code); }
    int pop_front() {
        const int code = codes[front++];
        if (front == codes.size()) {
            codes.clear();
            front = 0;
        }
        return code;
    }
    void clear() {
        codes.clear();
        front = 0;
    }
};

// Everything the keyboard keeps between calls, in one record.
struct keyboard_state {
    key_script* active_script = nullptr;
    code_queue queue;  // decoded codes not yet read
    key_decoder decoder;
    bool input_ended = false;
    bool stdin_checked = false;
    bool stdin_is_tty = false;
    bool last_was_cr = false;  // a pipe's "\r\n" is one Enter
    // Command-line mode on a terminal: raw input without echo, restored at
    // exit. The interrupt key makes its signal between key waits, so that
    // Ctrl-C still ends a long step; during a wait it arrives as a byte and
    // is F8, as in the menu. The suspend key always stops the program
    // (job_control.h).
    bool tty_raw = false;
    struct termios saved_tty {};
    struct termios raw_between_waits {};
    struct termios raw_in_wait {};
    volatile std::sig_atomic_t in_key_wait = 0;
};

keyboard_state keyboard;

void restore_tty() {
    if (keyboard.tty_raw) {
        set_stop_hooks(nullptr, nullptr);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.saved_tty);
        keyboard.tty_raw = false;
    }
}

extern "C" void restore_tty_on_signal(int sig) {
    if (keyboard.tty_raw) { ::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.saved_tty); }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Inside the SIGTSTP handler: the shell gets its modes while the program
// is stopped, and the raw ones come back when it goes on.
void tty_leave_for_stop() {
    if (keyboard.tty_raw) { ::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.saved_tty); }
}
void tty_back_from_stop() {
    if (keyboard.tty_raw) { ::tcsetattr(STDIN_FILENO, TCSANOW, keyboard.in_key_wait != 0 ? &keyboard.raw_in_wait : &keyboard.raw_between_waits); }
}

void make_tty_raw() {
    if (keyboard.tty_raw || terminal_active()) { return; }
    if (::tcgetattr(STDIN_FILENO, &keyboard.saved_tty) != 0) { return; }
    keyboard.raw_between_waits = keyboard.saved_tty;
    keyboard.raw_between_waits.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyboard.raw_between_waits.c_cc[VMIN] = 1;
    keyboard.raw_between_waits.c_cc[VTIME] = 0;
    keyboard.raw_in_wait = keyboard.raw_between_waits;
    keyboard.raw_in_wait.c_cc[VINTR] = _POSIX_VDISABLE;
    install_job_control();
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.raw_between_waits) != 0) { return; }
    keyboard.tty_raw = true;
    set_stop_hooks(tty_leave_for_stop, tty_back_from_stop);
    std::atexit(restore_tty);
    // A hang-up, SIGTERM and SIGINT end the run through its clean-up, and the
    // exit gives the terminal back; SIGQUIT ends it at once.
    std::signal(SIGQUIT, restore_tty_on_signal);
}

// While a key is awaited on the command line's terminal, the interrupt key
// reaches the decoder as a byte.
class key_wait_modes {
public:
    key_wait_modes() {
        if (!keyboard.tty_raw) { return; }
        keyboard.in_key_wait = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.raw_in_wait);
    }
    ~key_wait_modes() {
        if (!keyboard.tty_raw) { return; }
        keyboard.in_key_wait = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.raw_between_waits);
    }
    key_wait_modes(const key_wait_modes&) = delete;
    key_wait_modes& operator=(const key_wait_modes&) = delete;
};

void check_stdin() {
    if (keyboard.stdin_checked) { return; }
    keyboard.stdin_checked = true;
    keyboard.stdin_is_tty = ::isatty(STDIN_FILENO) != 0;
    // A terminal's keys are decoded by its own terminfo entry: terminal
    // families send different sequences for the shifted function keys.
    if (keyboard.stdin_is_tty) {
        keyboard.decoder.table = terminal_key_table(std::getenv("TERM"));
        // The terminal's own interrupt key (stty intr), as it was before
        // the screen or the raw key reading took the terminal.
        struct termios modes {};
        if (terminal_active()) {
            keyboard.decoder.interrupt_byte = terminal_interrupt_key();
        } else if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
            keyboard.decoder.interrupt_byte = modes.c_cc[VINTR] == _POSIX_VDISABLE ? -1 : modes.c_cc[VINTR];
        }
    }
    if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr) {
        const int ms = std::atoi(delay);
        if (ms > 0 && ms <= 5000) { keyboard.decoder.escape_delay_ms = ms; }
    }
}

// Codes out of the decoder go to the queue; characters beyond ASCII become
// their code-page character or are dropped.
void take_codes(const std::vector<int>& codes) {
    for (const int code : codes) {
        if (code >= key_unicode_base) {
            const int ch = unicode_to_cp437(code - key_unicode_base);
            if (ch > 0) { keyboard.queue.push_back(ch); }
        } else {
            keyboard.queue.push_back(code);
        }
    }
}

// Whether the notice for a larger terminal hides the screen now (a resize
// that came meanwhile taken in first). Keys typed while it does were typed
// blind: only F8 is acted on, as the notice says, and clicks hit nothing.
bool screen_hidden() {
    if (!terminal_active()) { return false; }
    terminal_refresh();
    return terminal_too_small();
}

void take_typed_codes(const std::vector<int>& codes, bool hidden) {
    if (codes.empty()) { return; }
    take_codes(hidden ? keys_acted_on_while_hidden(codes) : codes);
}

// A pipe or a file: bytes as they are, a line end as Enter.
void take_pipe_bytes(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto ch = static_cast<unsigned char>(bytes[i]);
        if (ch == '\n' && keyboard.last_was_cr) {
            keyboard.last_was_cr = false;
            continue;
        }
        keyboard.last_was_cr = ch == '\r';
        keyboard.queue.push_back(ch == '\n' ? key_enter : ch);
    }
}

// Waits for input (at most timeout_ms, -1 = no limit) and decodes what came.
// Returns false when the input has ended.
bool read_input(int timeout_ms) {
    check_stdin();
    if (keyboard.stdin_is_tty) { make_tty_raw(); }
    if (terminal_active()) {
        terminal_drop_progress();
        terminal_refresh();
    }
    const key_wait_modes wait_modes;
    struct pollfd fd {STDIN_FILENO, POLLIN, 0};
    const auto before = std::chrono::steady_clock::now();
    const int ready = poll_unless_stopped(&fd, 1, timeout_ms);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    // A signal: a resize is looked at again; a stop signal ends the input.
    if (ready < 0) { return errno == EINTR && !run_interrupted(); }
    std::vector<int> codes;
    if (ready == 0) {
        decoder_idle(keyboard.decoder, static_cast<int>(waited.count()), codes);
        if (!codes.empty()) { take_typed_codes(codes, screen_hidden()); }
        return true;
    }
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) { return !run_interrupted(); }
    if (n <= 0) {
        decoder_idle(keyboard.decoder, keyboard.decoder.escape_delay_ms, codes);  // a last lone Esc
        take_codes(codes);
        return false;
    }
    if (keyboard.stdin_is_tty) {
        const bool hidden = screen_hidden();
        keyboard.decoder.clicks = !hidden;
        decoder_feed(keyboard.decoder, std::string_view(bytes, static_cast<std::size_t>(n)), codes);
        take_typed_codes(codes, hidden);
    } else {
        take_pipe_bytes(bytes, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int dos_read_key() {
    output_flush();  // the question is out before the answer is awaited
    // A stopped run has nobody left to answer: every prompt is cancelled as
    // at the end of the input, keys typed ahead included.
    if (run_interrupted()) { return key_end_of_input; }
    if (keyboard.active_script != nullptr) {
        key_script& s = *keyboard.active_script;
        return s.next_ < s.codes_.size() ? s.codes_[s.next_++] : key_end_of_input;
    }
    while (keyboard.queue.empty()) {
        if (keyboard.input_ended || run_interrupted()) { return key_end_of_input; }
        if (!read_input(decoder_wait_ms(keyboard.decoder))) { keyboard.input_ended = true; }
    }
    if (run_interrupted()) { return key_end_of_input; }
    return keyboard.queue.pop_front();
}

bool dos_key_available() {
    if (run_interrupted()) { return false; }
    if (keyboard.active_script != nullptr) { return !keyboard.active_script->used_up(); }
    if (keyboard.queue.empty() && !keyboard.input_ended) {
        if (!read_input(0)) { keyboard.input_ended = true; }
    }
    return !keyboard.queue.empty();
}

bool dos_key_wait(int timeout_ms) {
    if (run_interrupted()) { return true; }
    if (keyboard.active_script != nullptr) {
        if (!keyboard.active_script->used_up()) { return true; }
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (!keyboard.queue.empty() || keyboard.input_ended || run_interrupted()) { return true; }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) { return false; }
        // A pending Esc is decided when its delay is over, within the wait.
        const int pending = decoder_wait_ms(keyboard.decoder);
        const int wait = pending < 0 ? static_cast<int>(left.count())
                                     : std::min(pending, static_cast<int>(left.count()));
        if (!read_input(wait)) { keyboard.input_ended = true; }
    }
}

key_script::key_script() : key_script(std::vector<int>{}) {}
key_script::key_script(std::initializer_list<int> codes) : key_script(std::vector<int>(codes)) {}
key_script::key_script(std::vector<int> codes) : codes_(std::move(codes)), previous_(keyboard.active_script) {
    keyboard.active_script = this;
}
key_script::key_script(std::initializer_list<std::vector<int>> pieces) : key_script(std::vector<int>{}) {
    for (const auto& piece : pieces) { add(piece); }
}
key_script::~key_script() { keyboard.active_script = previous_; }
void key_script::add(std::initializer_list<int> codes) { codes_.insert(codes_.end(), codes); }
void key_script::add(const std::vector<int>& codes) { codes_.insert(codes_.end(), codes.begin(), codes.end()); }
void key_script::add_text(std::string_view text) {
    const auto codes = typed(text);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
}
bool key_script::used_up() const { return next_ >= codes_.size(); }

void keyboard_reset() {
    keyboard.queue.clear();
    keyboard.decoder = key_decoder{};
    keyboard.input_ended = false;
    keyboard.stdin_checked = false;
    keyboard.stdin_is_tty = false;
    keyboard.last_was_cr = false;
}

bool key_script_active() { return keyboard.active_script != nullptr; }

bool keys_prepared_in_advance() {
    if (keyboard.active_script != nullptr) { return true; }
    check_stdin();
    return !keyboard.stdin_is_tty && !terminal_active();
}

std::vector<int> fkey(int n) { return {0, scan_f1 + n - 1}; }
std::vector<int> shift_fkey(int n) { return {0, scan_shift_f1 + n - 1}; }
std::vector<int> typed(std::string_view text) {
    std::vector<int> codes;
    for (const char ch : text) { codes.push_back(ch == '\n' ? key_enter : static_cast<unsigned char>(ch)); }
    return codes;
}

}  // namespace kov
