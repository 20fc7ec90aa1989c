// The menu while an operation waits for a directory another run holds: the
// notice in the message area, F8 (or Ctrl-C) gives the wait up as a cancel,
// other keys are discarded, and the notice goes when the lock is had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "frame/frame.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::fixture_directory;
using testing::read_bytes;

// Another open of the directory with its lock: flock keeps it apart from the
// program's own open as it would another process. Let go after `hold_ms`,
// or at the end of the test.
class held_elsewhere {
public:
    held_elsewhere(const std::filesystem::path& dir, std::optional<int> hold_ms)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
        if (hold_ms) {
            releaser_ = std::thread([this, ms = *hold_ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::close(fd_);
            });
        }
    }
    ~held_elsewhere() {
        if (releaser_.joinable()) {
            releaser_.join();
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    held_elsewhere(const held_elsewhere&) = delete;
    held_elsewhere& operator=(const held_elsewhere&) = delete;
    [[nodiscard]] bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
    std::thread releaser_;
};

// What the screen showed on the way: the notice, the refusal, the message
// area when the closing pause came, the titles of the operations entered.
struct wait_watch {
    static inline bool notice_seen = false;
    static inline bool refusal_seen = false;
    static inline std::optional<std::string> messages_at_pause;
    static inline std::vector<std::string> titles;
    static std::string message_area() {
        std::string text;
        for (int row = 17; row <= 20; ++row) { text += video_text(0, row); }
        return text;
    }
    static void changed() {
        const std::string row17 = video_text(0, 17);
        if (row17.rfind("Waiting for another run of the program to finish with work\\.", 0) == 0) {
            notice_seen = true;
        }
        if (row17.find("is in use by another run") != std::string::npos) { refusal_seen = true; }
        if (!messages_at_pause && video_text(0, 23, 0, 24) == "Hit any key to continue.") {
            messages_at_pause = message_area();
        }
        const std::string row0 = video_text(0, 0);
        if (row0.find(" ** ") != std::string::npos && (titles.empty() || titles.back() != row0)) {
            titles.push_back(row0);
        }
    }
    wait_watch() {
        notice_seen = refusal_seen = false;
        messages_at_pause.reset();
        titles.clear();
        video_set_hooks(changed, nullptr);
    }
    ~wait_watch() { video_set_hooks(nullptr, nullptr); }
    wait_watch(const wait_watch&) = delete;
    wait_watch& operator=(const wait_watch&) = delete;
};

TEST(LockWaitMenu, F7WaitsWithItsNoticeUntilGivenUpOrTheLockIsHad) {
    const struct {
        const char* name;
        std::vector<int> keys_while_waiting;
        std::optional<int> hold_ms;  // none: held for the whole test
        bool packed;
    } cases[] = {
        // F8: a cancel; the pause and the menu's F8 that follow are kept.
        {"F8 gives up", {0, 0x42, ' ', 0, 0x42}, std::nullopt, false},
        {"Ctrl-C gives up", {0x03, ' ', 0, 0x42}, std::nullopt, false},
        // Typed while waiting: discarded, F4 starts no verify afterwards.
        {"released, keys discarded", {'x', 0, 0x3E, 'y'}, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::test_machine machine;
        ::setenv("KOV_LOCK_TIMEOUT", "20", 1);
        fixture_directory d;
        d.entries = {{"GONE", type_purged}, {"HERE", type_ascii}};
        const std::vector<std::uint8_t> old = testing::write_directory_file(machine, d, "work");
        const held_elsewhere other(machine.path("work"), c.hold_ms);
        ASSERT_TRUE(other.locked());
        key_script keys{fkey(7), typed("work\n"), c.keys_while_waiting};
        const wait_watch watch;
        EXPECT_EQ(main_menu(), 0);
        ::unsetenv("KOV_LOCK_TIMEOUT");
        EXPECT_TRUE(keys.used_up());
        EXPECT_TRUE(wait_watch::notice_seen);
        EXPECT_FALSE(wait_watch::refusal_seen);
        ASSERT_TRUE(wait_watch::messages_at_pause.has_value());
        EXPECT_EQ(*wait_watch::messages_at_pause, std::string(4 * 80, ' '));  // the notice is gone
        // The pack, then the menu's F8: no operation between them.
        ASSERT_EQ(wait_watch::titles.size(), 2U);
        EXPECT_NE(wait_watch::titles[0].find("Pack an KOV directory"), std::string::npos);
        EXPECT_NE(wait_watch::titles[1].find("End of the KOV utility program"), std::string::npos);
        EXPECT_EQ(std::filesystem::exists(machine.path("work/KOVYUF.OLD")), c.packed);
        if (!c.packed) { EXPECT_EQ(read_bytes(machine.path("work/KOVYUF.DIR")), old); }
    }
}

}  // namespace
}  // namespace kov
