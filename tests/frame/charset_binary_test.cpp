// The real program's listings on a terminal (a pseudo-terminal) and into a
// pipe, under a UTF-8, an 8-bit and the plain C locale: names of code page
// 437 bytes reach a terminal in the locale's character set and a pipe as
// they are stored.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/command_run.h"
#include "support/output_run.h"
#include "support/test_machine.h"

namespace kov {
namespace {

namespace fs = std::filesystem;

// A KOV name with bytes from 80h up, control bytes and DEL.
const std::string stored_name = "e\x82t\xe1\xb0\x01\x1b\x7f";

struct locale_case {
    const char* name;
    std::string shown;  // the stored name as the terminal gets it
};

// Runs the program in `dir` with the locale; standard output is a new
// pseudo-terminal (raw: line ends as written) or a pipe.
std::string run_kov(const fs::path& dir, const std::vector<std::string>& args, const std::string& locale,
                    const std::string& locale_path, bool terminal) {
    return testing::run_kov_output(dir, args, {"LC_ALL=" + locale, "LOCPATH=" + locale_path, "PATH=/usr/bin:/bin"},
                                   terminal ? testing::output_to::terminal : testing::output_to::pipe);
}

// The interactive program on an 80x25 pseudo-terminal of type xterm: keys are
// sent once the screen shows what the step waits for.
class menu_session {
public:
    menu_session(const fs::path& dir, const std::string& locale, const std::string& locale_path) {
        env_text_ = {"TERM=xterm", "LC_ALL=" + locale, "LOCPATH=" + locale_path, "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env_text_) { envp.push_back(e.data()); }
        envp.push_back(nullptr);
        std::string program = KOV_BINARY;
        std::array<char*, 2> argv = {program.data(), nullptr};
        const std::string where = dir.string();
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(where.c_str()) != 0) { ::_exit(126); }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~menu_session() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) { ::close(master_); }
    }
    menu_session(const menu_session&) = delete;
    menu_session& operator=(const menu_session&) = delete;

    // Reads the terminal's output until it holds `marker` (false after ten
    // seconds without it).
    bool wait_for(const std::string& marker) {
        for (int waited = 0; output_.find(marker) == std::string::npos; ++waited) {
            if (waited == 100) { return false; }
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) { continue; }
            std::array<char, 4096> buffer{};
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) { return false; }
            output_.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return true;
    }
    void send(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    [[nodiscard]] const std::string& output() const { return output_; }

private:
    std::vector<std::string> env_text_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

class CharsetBinary : public ::testing::Test {
protected:
    // An 8-bit locale of our own: the system may have none installed.
    static void SetUpTestSuite() {
        locale_dir_ = fs::temp_directory_path() / ("kov-locales-" + std::to_string(::getpid()));
        fs::create_directories(locale_dir_);
        const std::string command =
            "localedef -i en_US -f ISO-8859-1 '" + (locale_dir_ / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(locale_dir_, ec);
    }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(locale_dir_ / "en_US.ISO-8859-1"))
            << "localedef could not make en_US.ISO-8859-1 (the locales package is needed)";
        testing::write_text_file(machine_.path("f.bin"), "hello");
        fs::create_directories(machine_.path("w"));
        ASSERT_EQ(testing::run_clean({"kov", "CI", "f.bin", "w", "/B", "/NNAME"}), 0);
        // The name goes into the directory file's first entry as stored bytes.
        const fs::path dir_file = machine_.path("w/KOVYUF.DIR");
        fs::permissions(dir_file, fs::perms::owner_write, fs::perm_options::add);
        auto bytes = testing::read_bytes(dir_file);
        ASSERT_GT(bytes.size(), 520u);
        std::copy(stored_name.begin(), stored_name.end(), bytes.begin() + 512);
        testing::write_bytes(dir_file, bytes);
    }

    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    }

    // A terminal's text as a pipe gets it: no blanks at the ends of lines.
    static std::string without_trailing_blanks(const std::string& text) {
        std::string out;
        for (const char ch : text) {
            if (ch == '\n') {
                while (!out.empty() && out.back() == ' ') { out.pop_back(); }
            }
            out += ch;
        }
        return out;
    }

    testing::test_machine machine_;
    static fs::path locale_dir_;
};
fs::path CharsetBinary::locale_dir_;

TEST_F(CharsetBinary, NamesOnATerminalInTheLocaleCharacterSetIntoAPipeAsStored) {
    const locale_case locales[] = {
        {"C.UTF-8", "e\xc3\xa9t\xc3\x9f\xe2\x96\x91\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82"},
        {"en_US.ISO-8859-1", "e\xe9t\xdf????"},
        {"C", "e?t?????"},
    };
    const std::vector<std::vector<std::string>> commands = {{"YUFCAT", "w"}, {"D2D", "w", "copy"}};
    const std::string locale_path = locale_dir_.string();
    for (const auto& args : commands) {
        // A fresh destination for each copy, under one name.
        const auto prepare = [&] {
            fs::remove_all(machine_.path("copy"));
            fs::create_directories(machine_.path("copy"));
        };
        prepare();
        const std::string stored = run_kov(machine_.root(), args, "C", locale_path, false);
        ASSERT_NE(stored.find(stored_name), std::string::npos) << args[0] << ": " << stored;
        EXPECT_EQ(stored.find(" \n"), std::string::npos) << args[0] << " pads its lines in a pipe: " << stored;
        for (const auto& loc : locales) {
            prepare();
            EXPECT_EQ(run_kov(machine_.root(), args, loc.name, locale_path, false), stored)
                << args[0] << " into a pipe, " << loc.name;
            prepare();
            EXPECT_EQ(without_trailing_blanks(run_kov(machine_.root(), args, loc.name, locale_path, true)),
                      replaced(stored, stored_name, loc.shown))
                << args[0] << " on a terminal, " << loc.name;
        }
    }
}

// A message naming what the user typed: on a terminal its control bytes
// are shown and do nothing; into a pipe they stay the bytes typed. The
// same for an argument the program itself refuses before any command runs.
TEST_F(CharsetBinary, MessagesShowTheControlBytesOfANameOnATerminal) {
    const std::string name = "no\x1b[2Jdir\x1b]0;x\x07";
    const std::string shown = "no\xe2\x86\x90[2Jdir\xe2\x86\x90]0;x\xe2\x80\xa2";
    const struct {
        std::vector<std::string> args;
        std::string message;  // with the name as typed
    } cases[] = {
        {{"YUFCAT", name}, "Cannot open file " + name + "\\KOVYUF.DIR."},
        {{"--colour" + name, "YUFCAT", "w"}, "--colour" + name},
    };
    // glibc keeps a few bytes of a locale found through LOCPATH; a sanitizer
    // build's leak report would land on the very terminal compared here.
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "LOCPATH=" + locale_dir_.string(), "PATH=/usr/bin:/bin",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    for (const auto& c : cases) {
        const std::string piped =
            testing::run_kov_output(machine_.root(), c.args, env, testing::output_to::pipe, true);
        EXPECT_NE(piped.find(c.message), std::string::npos) << piped;
        const std::string seen =
            testing::run_kov_output(machine_.root(), c.args, env, testing::output_to::terminal, true);
        EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
        EXPECT_EQ(seen.find('\x07'), std::string::npos) << seen;
        EXPECT_NE(seen.find(replaced(c.message, name, shown)), std::string::npos) << seen;
    }
}

// The menu's catalog of the directory: the name drawn in each locale's
// character set, "?" only for what that set lacks.
TEST_F(CharsetBinary, MenuShowsTheNameInTheLocaleCharacterSet) {
    const locale_case locales[] = {
        {"C.UTF-8", "e\xc3\xa9t\xc3\x9f\xe2\x96\x91\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82"},
        {"en_US.ISO-8859-1", "e\xe9t\xdf????"},
        {"C", "e?t?????"},
    };
    for (const auto& loc : locales) {
        SCOPED_TRACE(loc.name);
        menu_session menu(machine_.root(), loc.name, locale_dir_.string());
        ASSERT_TRUE(menu.wait_for("Exit this program.")) << menu.output();
        menu.send("\x1bOR");  // F3: catalog
        ASSERT_TRUE(menu.wait_for("select a disc type.")) << menu.output();
        menu.send("\x1b[15~");  // F5: a KOV directory
        ASSERT_TRUE(menu.wait_for("name of the directory.")) << menu.output();
        menu.send("w\r");
        ASSERT_TRUE(menu.wait_for("Hit any key to continue.")) << menu.output();
        EXPECT_NE(menu.output().find(loc.shown), std::string::npos) << menu.output();
    }
}

}  // namespace
}  // namespace kov
