// A fresh emulated machine for one test: a temporary host directory that is
// the current directory of drive C:, default drives, start-up state, and the
// frame's copy buffer. Changes of machine() are applied with apply().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame/frame.h"
#include "frame/start_up.h"
#include "platform/machine.h"
#include "ui/process_state.h"

namespace kov::testing {

class test_machine {
public:
    test_machine() {
        saved_cwd_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kov-test";
        if (info != nullptr) { name += std::string("-") + info->test_suite_name() + "-" + info->name(); }
        for (char& c : name) { if (c == '/') { c = '_'; } }
        root_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        std::filesystem::current_path(root_);
        machine() = machine_config{};
        apply();
    }
    ~test_machine() {
        machine_end_operation();
        std::filesystem::current_path(saved_cwd_);
        std::error_code ec;
        // Read-only files are removed too: the directory's own permission decides.
        std::filesystem::remove_all(root_, ec);
    }
    test_machine(const test_machine&) = delete;
    test_machine& operator=(const test_machine&) = delete;

    // Re-reads machine() and starts the program state afresh (as at start-up).
    void apply() {
        start_fresh_machine();
    }
    // Maps drive letter to a host path (relative paths below the test root).
    void map(char letter, const std::filesystem::path& path) {
        machine().drive_path[static_cast<std::size_t>(letter - 'A')] =
            (path.is_absolute() ? path : root_ / path).string();
        apply();
    }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

private:
    std::filesystem::path saved_cwd_;
    std::filesystem::path root_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void write_text_file(const std::filesystem::path& p, const std::string& text) {
    write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kov::testing
