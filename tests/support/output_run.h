// The real program's standard output as a terminal or a pipe sees it: run in
// a directory with a given environment, standard input on /dev/null and
// standard error too, unless `with_errors` sends it where the output goes.
// A pseudo-terminal is raw, so its line ends stay as written.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kov::testing {

enum class output_to { terminal, pipe };

inline std::string run_kov_output(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                  std::vector<std::string> environment, output_to where_to,
                                  bool with_errors = false) {
    std::vector<std::string> words = {KOV_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) { argv.push_back(w.data()); }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) { envp.push_back(e.data()); }
    envp.push_back(nullptr);
    const std::string where = dir.string();
    const bool terminal = where_to == output_to::terminal;

    int reader = -1;
    pid_t pid = -1;
    std::array<int, 2> pipe_fds{-1, -1};
    if (terminal) {
        pid = ::forkpty(&reader, nullptr, nullptr, nullptr);
    } else {
        if (::pipe(pipe_fds.data()) != 0) { return "pipe failed"; }
        pid = ::fork();
        reader = pipe_fds[0];
    }
    if (pid == 0) {
        if (terminal) {
            struct termios raw {};
            ::tcgetattr(STDOUT_FILENO, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
        } else {
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
        }
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(with_errors ? STDOUT_FILENO : null_fd, STDERR_FILENO);
        if (::chdir(where.c_str()) != 0) { ::_exit(126); }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (!terminal) { ::close(pipe_fds[1]); }
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(reader, buffer.data(), buffer.size());
        if (n <= 0) { break; }  // a pseudo-terminal ends with EIO
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(reader);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

}  // namespace kov::testing
