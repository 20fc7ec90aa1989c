// A pipe whose write end a thread fills with given bytes and then closes, for
// tests that name a pipe as a disc image (/proc/self/fd/N of its read end).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kov::testing {

class fed_pipe {
public:
    explicit fed_pipe(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (::pipe(ends_) != 0) { return; }
        writer_ = std::thread([this] {
            for (std::size_t done = 0; done < bytes_.size();) {
                const ssize_t n = ::write(ends_[1], bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) { break; }
                done += static_cast<std::size_t>(n);
            }
            ::close(ends_[1]);
        });
    }
    ~fed_pipe() {
        if (writer_.joinable()) { writer_.join(); }
        if (ends_[0] >= 0) { ::close(ends_[0]); }
    }
    fed_pipe(const fed_pipe&) = delete;
    fed_pipe& operator=(const fed_pipe&) = delete;

    [[nodiscard]] bool made() const { return ends_[0] >= 0; }
    // The name of the read end, as a path a drive can be given.
    [[nodiscard]] std::string path() const { return "/proc/self/fd/" + std::to_string(ends_[0]); }
    // Waits until every byte went into the pipe (or the reader left).
    void wait_written() {
        if (writer_.joinable()) { writer_.join(); }
    }

private:
    std::vector<std::uint8_t> bytes_;
    int ends_[2] = {-1, -1};
    std::thread writer_;
};

}  // namespace kov::testing
