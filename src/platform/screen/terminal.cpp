// The ncurses renderer of the emulated screen. It only reads video memory;
// input is read and decoded by the keyboard.
#include "platform/screen/terminal.h"

#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <curses.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/screen/cp437.h"
#include "platform/screen/console.h"
#include "platform/screen/console_charset.h"
#include "platform/screen/job_control.h"
#include "platform/screen/video.h"

namespace kov {
namespace {

// Everything the screen keeps between calls, in one record: what the start
// found out about the terminal, what has been drawn, and what the signal
// handlers write to give the terminal back and take it again.
struct terminal_state {
    bool active = false;
    bool unicode_terminal = false;
    int colour_count = 0;  // 0 = no colours (or NO_COLOR)
    bool sixteen_colours = false;
    SCREEN* term_screen = nullptr;
    struct termios original_tty {};
    bool have_original_tty = false;
    struct termios program_tty {};  // the modes the screen runs in, taken again after a stop
    bool have_program_tty = false;
    volatile std::sig_atomic_t resized = 0;
    std::chrono::steady_clock::time_point last_draw{};
    bool screen_changed = false;     // video memory changed since the last draw
    std::uint64_t screen_epoch = 0;  // moves at every change of video memory and key wait
    // The line a long step shows over its work area, and its row (not in
    // video memory: it goes as soon as the program draws or waits for a key).
    std::string progress_line;
    int progress_row = 0;
    // What clears the screen when the terminal is given back; empty where an
    // alternate screen restores the shell's screen instead.
    std::string clear_on_leaving;
    // The terminal type of the screen and the key table of its entry.
    std::string screen_term;
    key_table screen_keys;
    // Why the last start found no usable terminal.
    std::string start_problem;
    // What a signal handler writes to give the terminal back (async-signal-safe).
    std::array<char, 256> restore_sequence{};
    std::size_t restore_length = 0;
    // What it writes to take the terminal again after a stop: the alternate
    // screen (where there is one) and mouse reporting.
    std::array<char, 128> enter_sequence{};
    std::size_t enter_length = 0;
};

terminal_state terminal;

// Running output is drawn at most this often (25 times a second).
constexpr auto draw_interval = std::chrono::milliseconds(40);

// Signals that end the program at once: the terminal is given back first (a
// crash included, so that the user's shell is usable again). A hang-up,
// SIGTERM and SIGINT end the run through its clean-up instead
// (platform/host/stop_signals.h), which gives the terminal back at exit.
constexpr std::array<int, 5> ending_signals = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

constexpr const char* mouse_on = "\x1b[?1000h\x1b[?1006h";
constexpr const char* mouse_off = "\x1b[?1006l\x1b[?1000l";

void write_all(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, length);
        if (n <= 0) { return; }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

bool is_capability(const char* text) { return text != nullptr && text != reinterpret_cast<const char*>(-1); }

// A terminfo string as bytes to write directly: its delays ("$<50>", which
// only the terminal library's output routine understands) left out.
std::string without_delays(const char* text) {
    std::string out;
    if (!is_capability(text)) { return out; }
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string capability(const char* name) { return without_delays(tigetstr(const_cast<char*>(name))); }

// Loads the terminfo entry of a terminal type for a moment, without
// disturbing the entry in use, and lets `read` read it. Returns 1 when it
// was read, 0 when there is no such type (or it cannot be used), -1 when no
// terminfo database was found.
template <class Read>
int with_entry(const char* term_name, Read&& read) {
    TERMINAL* in_use = cur_term;
    int status = 0;
    if (setupterm(term_name, STDOUT_FILENO, &status) != OK) {
        set_curterm(in_use);
        return status < 0 ? -1 : 0;
    }
    TERMINAL* loaded = cur_term;
    read();
    set_curterm(in_use);
    if (loaded != in_use) { del_curterm(loaded); }  // setupterm may hand back the one in use
    return 1;
}

bool no_colour_asked() {
    const char* no_color = std::getenv("NO_COLOR");
    return no_color != nullptr && no_color[0] != '\0';
}

// Words wrapped to lines of at most `width` characters; a word longer than
// that is broken.
void wrap_words(std::string_view text, std::size_t width, std::vector<std::string>& out) {
    std::string line;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        while (word.size() > width) {
            if (!line.empty()) {
                out.push_back(std::move(line));
                line.clear();
            }
            out.emplace_back(word.substr(0, width));
            word.remove_prefix(width);
        }
        if (word.empty()) { continue; }
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) { line += ' '; }
        line += word;
    }
    if (!line.empty()) { out.push_back(std::move(line)); }
}

template <std::size_t N>
void add_sequence(std::array<char, N>& sequence, std::size_t& length, const std::string& text) {
    if (length + text.size() >= sequence.size()) { return; }
    std::memcpy(sequence.data() + length, text.data(), text.size());
    length += text.size();
}

void add_restore(const std::string& text) { add_sequence(terminal.restore_sequence, terminal.restore_length, text); }

// Inside the SIGTSTP handler: the shell gets the terminal as it gave it,
// and the program's modes and screen are taken again when it goes on. The
// screen itself is drawn again at the next refresh (take_resume).
void leave_for_stop() {
    if (!terminal.active) { return; }
    write_all(terminal.restore_sequence.data(), terminal.restore_length);
    if (terminal.have_original_tty) { ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.original_tty); }
}

void back_from_stop() {
    if (!terminal.active) { return; }
    if (terminal.have_program_tty) { ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.program_tty); }
    write_all(terminal.enter_sequence.data(), terminal.enter_length);
}

extern "C" void on_resize(int) { terminal.resized = 1; }

extern "C" void on_terminate(int sig) {
    if (terminal.active) {
        write_all(terminal.restore_sequence.data(), terminal.restore_length);
        if (terminal.have_original_tty) { ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.original_tty); }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The screen moved on (a change drawn, a key awaited): a progress line shown
// belongs to the step before.
void screen_moved() {
    ++terminal.screen_epoch;
    terminal.progress_line.clear();
}

void on_video_change() {
    terminal.screen_changed = true;
    screen_moved();
    // Draw running output now and then, not for every character.
    const auto now = std::chrono::steady_clock::now();
    if (now - terminal.last_draw >= draw_interval) { terminal_refresh(); }
}

void on_beep() { beep(); }

// The key table of the terminfo entry now current.
key_table current_key_table() {
    std::array<std::string, terminal_function_keys> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string name = "kf" + std::to_string(i + 1);
        if (const char* value = tigetstr(name.data()); is_capability(value)) { keys[i] = value; }
    }
    return key_table_of(keys);
}

short pair_of(const cell_style& s) {
    if (terminal.colour_count == 0) { return 0; }
    if (terminal.sixteen_colours) { return static_cast<short>(1 + s.background * 16 + s.foreground); }
    return static_cast<short>(s.background * 8 + (s.foreground & 7));
}

void set_up_colours() {
    if (no_colour_asked() || !has_colors()) { return; }
    start_color();
    terminal.colour_count = COLORS;
    terminal.sixteen_colours = COLORS >= 16 && COLOR_PAIRS >= 129;
    if (terminal.sixteen_colours) {
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) {
                const int curses_fg = curses_colour(fg & 7) + (fg & 8);
                init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(curses_fg),
                            static_cast<short>(curses_colour(bg)));
            }
        }
    } else {
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 8; ++fg) {
                if (bg * 8 + fg == 0 || bg * 8 + fg >= COLOR_PAIRS) { continue; }
                init_pair(static_cast<short>(bg * 8 + fg), static_cast<short>(curses_colour(fg)),
                            static_cast<short>(curses_colour(bg)));
            }
        }
    }
}

void draw_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const cell_style s = style_of(attribute, terminal.colour_count);
    attr_t attrs = A_NORMAL;
    if (s.bold) { attrs |= A_BOLD; }
    if (s.blink) { attrs |= A_BLINK; }
    if (s.reverse) { attrs |= A_REVERSE; }
    if (s.underline) { attrs |= A_UNDERLINE; }
    int code = cp437_to_unicode(character);
    if (!terminal.unicode_terminal && !locale_shows_cp437(character)) { code = '?'; }
    std::array<wchar_t, 2> text = {static_cast<wchar_t>(code), L'\0'};
    cchar_t cell;
    setcchar(&cell, text.data(), attrs, pair_of(s), nullptr);
    mvadd_wch(row, column, &cell);
}

}  // namespace


int curses_colour(int pc_colour) {
    // PC order: black, blue, green, cyan, red, magenta, brown, white.
    static constexpr std::array<int, 8> map = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                               COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return map[static_cast<std::size_t>(pc_colour & 7)];
}

cell_style style_of(std::uint8_t attribute, int colours) {
    cell_style s;
    s.foreground = attribute & 0x0F;
    s.background = (attribute >> 4) & 0x07;
    s.blink = (attribute & 0x80) != 0;
    if (colours == 0) {
        // Black and the screen's blue are the plain background; any other
        // is a band (labels, titles, prompts, fields) and shown reversed. A
        // foreground colour other than white or black is underlined: the
        // monochrome display's 01h (messages), and the typed input's yellow,
        // which sets it apart from the prompt's white above it.
        const int foreground = attribute & 0x07;
        s.reverse = s.background >= 2;
        s.bold = (attribute & 0x08) != 0;
        s.underline = foreground != 0 && foreground != 7;
        s.foreground = 7;
        s.background = 0;
        return s;
    }
    if (colours < 16) {
        s.bold = (attribute & 0x08) != 0;
        s.foreground &= 7;
    }
    return s;
}

bool terminal_start() {
    if (terminal.active) { return true; }
    terminal.start_problem.clear();
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
        terminal.start_problem = ::isatty(STDIN_FILENO) == 0 ? "Standard input is not a terminal."
                                                    : "Standard output is not a terminal.";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') {
        terminal.start_problem = "TERM is not set: it names the type of the terminal.";
        return false;
    }
    if (std::strcmp(term, "dumb") == 0) {
        terminal.start_problem = "TERM=dumb names a terminal that cannot show a screen.";
        return false;
    }
    std::setlocale(LC_ALL, "");
    const char* codeset = ::nl_langinfo(CODESET);
    terminal.unicode_terminal = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    terminal.have_original_tty = ::tcgetattr(STDIN_FILENO, &terminal.original_tty) == 0;

    output_flush();  // the screen takes over standard output
    // Our own SIGWINCH and SIGTSTP handlers, installed first, keep ncurses
    // from installing its own.
    std::signal(SIGWINCH, on_resize);
    install_job_control();
    terminal.term_screen = newterm(nullptr, stdout, stdin);
    if (terminal.term_screen == nullptr) {
        std::signal(SIGWINCH, SIG_DFL);
        const int status = with_entry(term, [] {});
        const std::string type = std::string("TERM=") + term;
        if (status == 0) {
            terminal.start_problem = type + " names no terminal type known to this system (it has no terminfo entry).";
        } else if (status < 0) {
            terminal.start_problem = "No terminfo database was found to look up " + type + " in.";
        } else {
            terminal.start_problem = "The terminal of type " + type + " could not be set up.";
        }
        return false;
    }
    set_term(terminal.term_screen);
    terminal.screen_term = term;
    terminal.screen_keys = current_key_table();
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    typeahead(-1);
    leaveok(stdscr, FALSE);
    set_up_colours();

    terminal.restore_length = 0;
    add_restore(mouse_off);
    add_restore(capability("sgr0"));
    add_restore(capability("cnorm"));
    // Where no alternate screen brings back the shell's screen (the Linux
    // console, vt100), the program's screen is cleared when it ends.
    const std::string enter_alternate = capability("smcup");
    const std::string leave_alternate = capability("rmcup");
    terminal.clear_on_leaving.clear();
    if (enter_alternate.empty() || leave_alternate.empty()) {
        terminal.clear_on_leaving = capability("clear");
        if (terminal.clear_on_leaving.empty()) { terminal.clear_on_leaving = "\x1b[H\x1b[2J"; }
        add_restore(terminal.clear_on_leaving);
    } else {
        add_restore(leave_alternate);
    }
    terminal.enter_length = 0;
    if (terminal.clear_on_leaving.empty()) { add_sequence(terminal.enter_sequence, terminal.enter_length, enter_alternate); }
    add_sequence(terminal.enter_sequence, terminal.enter_length, mouse_on);
    terminal.active = true;
    for (const int sig : ending_signals) { std::signal(sig, on_terminate); }
    std::atexit(terminal_stop);
    refresh();
    write_all(mouse_on, std::strlen(mouse_on));
    // Raw, but the terminal driver still makes SIGTSTP of the suspend key,
    // at once, during a long step too; the interrupt and quit keys come in as
    // bytes (the interrupt key is read as F8).
    terminal.have_program_tty = ::tcgetattr(STDIN_FILENO, &terminal.program_tty) == 0;
    if (terminal.have_program_tty) {
        terminal.program_tty.c_lflag |= ISIG;
        terminal.program_tty.c_cc[VINTR] = _POSIX_VDISABLE;
        terminal.program_tty.c_cc[VQUIT] = _POSIX_VDISABLE;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.program_tty) == 0) { def_prog_mode(); }
    }
    set_stop_hooks(leave_for_stop, back_from_stop);
    video_set_hooks(on_video_change, on_beep);
    terminal_refresh();
    return true;
}

void terminal_stop() {
    if (!terminal.active) { return; }
    set_stop_hooks(nullptr, nullptr);
    terminal.active = false;
    video_set_hooks(nullptr, nullptr);
    write_all(mouse_off, std::strlen(mouse_off));
    curs_set(1);
    endwin();
    write_all(terminal.clear_on_leaving.data(), terminal.clear_on_leaving.size());
    delscreen(terminal.term_screen);
    terminal.term_screen = nullptr;
    for (const int sig : ending_signals) { std::signal(sig, SIG_DFL); }
    std::signal(SIGWINCH, SIG_DFL);
}

bool terminal_active() { return terminal.active; }

std::optional<std::string> terminal_start_problem() {
    if (terminal.start_problem.empty()) { return std::nullopt; }
    return terminal.start_problem;
}

bool terminal_shows_no_colour() {
    if (no_colour_asked()) { return true; }
    if (terminal.active) { return terminal.colour_count == 0; }
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') { return false; }
    bool colours = true;
    with_entry(term, [&colours] {
        colours = tigetnum(const_cast<char*>("colors")) > 0 && tigetnum(const_cast<char*>("pairs")) > 0 &&
                  (is_capability(tigetstr(const_cast<char*>("setaf"))) ||
                   is_capability(tigetstr(const_cast<char*>("setf"))));
    });
    return !colours;
}

std::vector<std::string> too_small_notice(int width_cells, int height_cells) {
    static constexpr std::string_view request = "Please make this terminal at least 80x25.";
    // Longest first; an empty paragraph adds no line.
    static constexpr std::array<std::array<std::string_view, 2>, 3> wordings = {{
        {request, "F8 leaves the program (inside an operation, press it until the program ends); "
                  "other keys are ignored until then."},
        {request, "F8 leaves the program."},
        {"Make it 80x25. F8 leaves.", ""}}};
    const auto width = static_cast<std::size_t>(width_cells < 1 ? 1 : width_cells);
    const auto height = static_cast<std::size_t>(height_cells < 0 ? 0 : height_cells);
    std::vector<std::string> notice;
    for (const auto& wording : wordings) {
        notice.clear();
        for (const std::string_view paragraph : wording) { wrap_words(paragraph, width, notice); }
        if (notice.size() <= height) { return notice; }
    }
    notice.resize(height);
    return notice;
}

int terminal_interrupt_key() {
    if (!terminal.have_original_tty || terminal.original_tty.c_cc[VINTR] == _POSIX_VDISABLE) { return -1; }
    return terminal.original_tty.c_cc[VINTR];
}

bool terminal_too_small() { return terminal.active && (LINES < screen_rows || COLS < screen_columns); }

key_table terminal_key_table(const char* term_name) {
    if (term_name == nullptr || term_name[0] == '\0') { return {}; }
    // While the screen runs, its own entry is the one asked for: it is read
    // at start, and no other entry is loaded over the screen's.
    if (terminal.active && terminal.screen_term == term_name) { return terminal.screen_keys; }
    key_table table;
    with_entry(term_name, [&table] { table = current_key_table(); });
    return table;
}

void terminal_redraw_if_continued() {
    if (terminal.active && resume_pending()) { terminal_refresh(); }
}

std::uint64_t terminal_screen_epoch() { return terminal.screen_epoch; }

void terminal_catch_up() {
    if (!terminal.active) { return; }
    if (terminal.resized != 0 || resume_pending()) {
        terminal_refresh();
    } else if (terminal.screen_changed && std::chrono::steady_clock::now() - terminal.last_draw >= draw_interval) {
        terminal_refresh();
    }
}

void terminal_show_progress(int row, std::string_view line) {
    if (!terminal.active) { return; }
    terminal.progress_row = row;
    terminal.progress_line.assign(line.substr(0, static_cast<std::size_t>(screen_columns)));
    terminal_refresh();
}

void terminal_drop_progress() { screen_moved(); }

void terminal_refresh() {
    if (!terminal.active) { return; }
    terminal.last_draw = std::chrono::steady_clock::now();
    terminal.screen_changed = false;
    // Back from a stop the terminal is measured again: a resize while the
    // program was stopped went to the shell's job, not to this one, so no
    // SIGWINCH tells of it.
    const bool resumed = take_resume();
    if (terminal.resized != 0 || resumed) {
        terminal.resized = 0;
        struct winsize size {};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            resizeterm(size.ws_row, size.ws_col);
        }
        clearok(stdscr, TRUE);
    }
    if (resumed) {
        // The terminal shows the shell's screen, and its cursor was made
        // visible for the shell whatever ncurses believes.
        clearok(curscr, TRUE);
        curs_set(0);
        curs_set(1);
    }
    if (LINES < screen_rows || COLS < screen_columns) {
        erase();
        attrset(A_NORMAL);
        const std::vector<std::string> notice = too_small_notice(COLS, LINES);
        for (std::size_t i = 0; i < notice.size(); ++i) {
            mvaddnstr(static_cast<int>(i), 0, notice[i].c_str(), COLS);
        }
        curs_set(0);
        refresh();
        return;
    }
    const int page = video_active_page();
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) { draw_cell(r, c, video_char(page, r, c), video_attribute(page, r, c)); }
    }
    if (page == 0 && !terminal.progress_line.empty() && terminal.progress_row >= 0 && terminal.progress_row < screen_rows) {
        for (std::size_t i = 0; i < terminal.progress_line.size(); ++i) {
            const int column = static_cast<int>(i);
            draw_cell(terminal.progress_row, column, static_cast<std::uint8_t>(terminal.progress_line[i]),
                      video_attribute(page, terminal.progress_row, column));
        }
    }
    int row = 0;
    int column = 0;
    bios_get_cursor(page, row, column);
    if (row < screen_rows) {
        curs_set(1);
        move(row, column);
    } else {
        curs_set(0);
    }
    refresh();
}

}  // namespace kov
