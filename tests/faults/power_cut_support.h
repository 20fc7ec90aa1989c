// A small ext4 file system on a loop device, mounted with commit=1, on which
// a power cut can be made: EXT4_IOC_SHUTDOWN with NOLOGFLUSH stops the file
// system at once, keeping only what reached the journal's committed
// transactions or was flushed, as a cut would. Mounting it again replays the
// journal, and what the program left on stable storage is what the test sees.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kov::faults {

// From the kernel's ext4 header, which is not installed for user space.
inline constexpr unsigned long ext4_ioc_shutdown = _IOR('X', 125, std::uint32_t);
inline constexpr std::uint32_t ext4_going_flags_nologflush = 2;

class ext4_loop {
public:
    // Makes the image, its loop device and the mount; why() says what failed.
    explicit ext4_loop(const std::string& name) {
        const std::filesystem::path base = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        image_ = base.string() + ".ext4";
        mount_point_ = base.string() + ".mnt";
        if (::geteuid() != 0) {
            why_ = "making a loop device and mounting it needs root";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(mount_point_, ec);
        if (!run("truncate -s 64M '" + image_ + "'") ||
            !run("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 '" + image_ + "' >/dev/null 2>&1")) {
            why_ = "mkfs.ext4 cannot make the file system (e2fsprogs missing?)";
            return;
        }
        device_ = output_of("losetup -f --show '" + image_ + "' 2>/dev/null");
        if (device_.empty()) {
            why_ = "no loop device can be set up on this machine";
            return;
        }
        if (!mount()) {
            why_ = std::string("the ext4 file system cannot be mounted: ") + std::strerror(errno);
            return;
        }
        ready_ = true;
    }
    ~ext4_loop() {
        (void)::chdir("/");
        if (mounted_) { unmount(); }
        if (!device_.empty()) { run("losetup -d '" + device_ + "'"); }
        std::error_code ec;
        std::filesystem::remove(image_, ec);
        std::filesystem::remove(mount_point_, ec);
    }
    ext4_loop(const ext4_loop&) = delete;
    ext4_loop& operator=(const ext4_loop&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] const std::string& mount_point() const { return mount_point_; }

    // The power cut: nothing more reaches the medium from here on.
    bool cut() const {
        const int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) { return false; }
        std::uint32_t flags = ext4_going_flags_nologflush;
        const bool done = ::ioctl(fd, ext4_ioc_shutdown, &flags) == 0;
        ::close(fd);
        return done;
    }
    // Power back: unmounts (leaving the mount point first) and mounts again.
    bool remount() {
        (void)::chdir("/");
        if (!unmount()) { return false; }
        return mount();
    }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    static std::string output_of(const std::string& command) {
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) { return text; }
        std::array<char, 256> chunk{};
        while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) { text += chunk.data(); }
        ::pclose(pipe);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) { text.pop_back(); }
        return text;
    }
    bool mount() {
        mounted_ = ::mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, "commit=1") == 0;
        return mounted_;
    }
    bool unmount() {
        // A child just killed may still hold the file system for a moment.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (::umount2(mount_point_.c_str(), 0) == 0) {
                mounted_ = false;
                return true;
            }
            if (errno != EBUSY) { return false; }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string image_;
    std::string mount_point_;
    std::string device_;
    std::string why_;
    bool mounted_ = false;
    bool ready_ = false;
};

// Sets TMPDIR for as long as it lives, so that a test machine made meanwhile
// has its root there; restores the old value.
class temp_directory_at {
public:
    explicit temp_directory_at(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR"); old != nullptr) { old_ = old; had_ = true; }
        if (!path.empty()) { ::setenv("TMPDIR", path.c_str(), 1); }
    }
    ~temp_directory_at() {
        if (had_) { ::setenv("TMPDIR", old_.c_str(), 1); } else { ::unsetenv("TMPDIR"); }
    }
    temp_directory_at(const temp_directory_at&) = delete;
    temp_directory_at& operator=(const temp_directory_at&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace kov::faults
