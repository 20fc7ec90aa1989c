// Console output and the standard streams of the emulated PC program.
#pragma once

#include <string>
#include <string_view>

namespace kov {

// Console output (formatted printing to standard output). While the screen is
// on (interactive mode) it is written at the cursor of page 0, each cell
// keeping its attribute; otherwise it goes to standard output.
void console_write(std::string_view text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_set_screen(bool on);
[[nodiscard]] bool console_on_screen();

// Standard error: unchanged into a file or pipe; on a terminal with its
// control bytes shown, not acted on (host_text_for_terminal).
void error_write(std::string_view text);
// Standard output: the bytes unchanged into a file or pipe; on a terminal the
// code page 437 text in the locale's character set (console_charset.h).
void output_write(std::string_view text);
// Standard output of text made for the host, not code page 437 (a UTF-8 JSON
// document, ANSI colours): the bytes unchanged everywhere.
void output_write_host(std::string_view text);
// Code page 437 text as output_write would show it, for text that goes out
// with output_write_host.
[[nodiscard]] std::string output_text_of(std::string_view cp437);
// Writes out what standard output holds back (it is held while it goes to a
// file or pipe): done before standard error, a key read and the exit.
void output_flush();
// After writing out what is held back: why standard output could not be
// written ("No space left on device"), or "" when everything went out.
[[nodiscard]] std::string output_failure();

// Whether what goes to standard output may carry ANSI colours: it is a
// terminal (and no capture collects it) and NO_COLOR is unset or empty.
[[nodiscard]] bool output_wants_colour();

// Test seam: while alive, standard output and standard error are collected
// here instead of reaching the process streams. Captures nest: the newest
// one collects.
class output_capture {
public:
    output_capture();
    ~output_capture();
    output_capture(const output_capture&) = delete;
    output_capture& operator=(const output_capture&) = delete;
    [[nodiscard]] const std::string& out() const;
    [[nodiscard]] const std::string& err() const;
    void clear();

private:
    friend void error_write(std::string_view text);
    friend void output_write(std::string_view text);
    friend void output_write_host(std::string_view text);
    friend std::string output_text_of(std::string_view cp437);
    std::string out_;
    std::string err_;
    output_capture* previous_;
};

}  // namespace kov
