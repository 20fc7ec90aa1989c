// DOS paths onto host paths: drive letters, separators, relative and
// absolute paths, case, "." and "..", and the drive root as a fence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_text_file;

// Reads a whole (small) file through DOS; "" with the error when it fails.
std::string dos_contents(std::string_view path, dos_error& error) {
    dos_file file(dos_open(path, open_mode::read));
    error = file ? dos_error::none : dos_last_error();
    if (!file) { return {}; }
    std::vector<std::uint8_t> bytes(256);
    const long n = dos_read(file.get(), bytes);
    return n < 0 ? std::string() : std::string(bytes.begin(), bytes.begin() + n);
}

// The host path of the test root as a DOS path on C: (C: is the host root).
std::string dos_form(const std::filesystem::path& host) {
    std::string text = "C:" + host.string();
    for (char& c : text) { if (c == '/') { c = '\\'; } }
    return text;
}

class DosPath : public ::testing::Test {
protected:
    void SetUp() override {
        write_text_file(m.path("work/memo.txt"), "memo");
        write_text_file(m.path("work/sub/deep.txt"), "deep");
        write_text_file(m.path("case/MEMO.TXT"), "upper");
        write_text_file(m.path("case/Memo.txt"), "mixed");
        write_text_file(m.path("d/top.txt"), "top");
        write_text_file(m.path("d/x/in.txt"), "in");
        write_text_file(m.path("outside.txt"), "outside");
        std::filesystem::create_directory_symlink(m.root(), m.path("d/up"));
        m.map('D', "d");
    }
    test_machine m;
};

TEST_F(DosPath, ResolvesOntoTheRightHostFile) {
    struct row {
        std::string path;
        std::string contents;  // "" when the open must fail
        dos_error error;
    };
    const std::vector<row> table = {
        {"work\\memo.txt", "memo", dos_error::none},
        {"work/memo.txt", "memo", dos_error::none},
        {"WORK\\MEMO.TXT", "memo", dos_error::none},          // case-blind
        {"work  \\memo.txt ", "memo", dos_error::none},       // DOS's padding blanks
        {".\\work\\.\\memo.txt", "memo", dos_error::none},
        {"work\\sub\\..\\memo.txt", "memo", dos_error::none},
        {"C:work\\memo.txt", "memo", dos_error::none},         // drive-relative
        {"c:WORK/SUB/DEEP.TXT", "deep", dos_error::none},
        {dos_form(m.path("work/memo.txt")), "memo", dos_error::none},
        {"case\\MEMO.TXT", "upper", dos_error::none},          // exact match first
        {"case\\Memo.txt", "mixed", dos_error::none},
        {"D:\\top.txt", "top", dos_error::none},
        {"d:top.txt", "top", dos_error::none},
        {"D:/X/IN.TXT", "in", dos_error::none},
        {"D:\\..\\..\\top.txt", "top", dos_error::none},       // ".." at the root stays
        {"D:\\x\\..\\..\\..\\x\\in.txt", "in", dos_error::none},
        {"D:\\..\\d\\top.txt", "", dos_error::path_not_found}, // never above D:'s root
        {"D:\\up\\outside.txt", "", dos_error::path_not_found}, // a link out of the root
        {"work\\nothere.txt", "", dos_error::file_not_found},
        {"nodir\\memo.txt", "", dos_error::path_not_found},
        {"work\\memo.txt\\x", "", dos_error::path_not_found},
        {"work\\*.txt", "", dos_error::path_not_found},
        {"E:\\top.txt", "", dos_error::path_not_found},         // E: is no drive
        {"work", "", dos_error::access_denied},                 // a directory
    };
    for (const row& r : table) {
        dos_error error = dos_error::none;
        EXPECT_EQ(dos_contents(r.path, error), r.contents) << r.path;
        EXPECT_EQ(error, r.error) << r.path;
    }
}

TEST_F(DosPath, CurrentDirectoryIsPerDrive) {
    std::string dir;
    ASSERT_TRUE(dos_get_current_dir(3, dir));
    EXPECT_EQ(dir, "");
    ASSERT_TRUE(dos_change_dir("D:\\X"));  // changes D:'s directory, not the drive
    EXPECT_EQ(dos_get_current_drive(), 2);
    ASSERT_TRUE(dos_get_current_dir(3, dir));
    EXPECT_EQ(dir, "x");                  // the host's name, as DOS keeps it
    dos_error error = dos_error::none;
    EXPECT_EQ(dos_contents("D:in.txt", error), "in");
    dos_select_disk(3);
    EXPECT_EQ(dos_get_current_drive(), 3);
    EXPECT_EQ(dos_contents("in.txt", error), "in");
    EXPECT_EQ(dos_contents("..\\top.txt", error), "top");
    EXPECT_EQ(dos_contents("\\top.txt", error), "top");
    ASSERT_TRUE(dos_change_dir(".."));
    ASSERT_TRUE(dos_get_current_dir(3, dir));
    EXPECT_EQ(dir, "");
    ASSERT_TRUE(dos_change_dir(".."));    // stays at the root
    ASSERT_TRUE(dos_get_current_dir(3, dir));
    EXPECT_EQ(dir, "");
    EXPECT_FALSE(dos_change_dir("top.txt"));
    EXPECT_FALSE(dos_change_dir("nowhere"));
    EXPECT_EQ(dos_last_error(), dos_error::path_not_found);
}

TEST_F(DosPath, StartsInTheHostWorkingDirectory) {
    std::string dir;
    ASSERT_TRUE(dos_get_current_dir(2, dir));
    std::string expected = std::filesystem::canonical(m.root()).string().substr(1);
    for (char& c : expected) { if (c == '/') { c = '\\'; } }
    EXPECT_EQ(dir, expected);
    EXPECT_EQ(dos_get_current_drive(), 2);
}

TEST_F(DosPath, DirectoryItselfExistsOnlyWhenItCanBeEntered) {
    EXPECT_TRUE(dos_exists("work\\."));
    EXPECT_TRUE(dos_exists("D:\\."));
    EXPECT_TRUE(dos_exists("D:."));
    EXPECT_FALSE(dos_exists("work\\memo.txt\\."));
    EXPECT_FALSE(dos_exists("nodir\\."));
    EXPECT_TRUE(dos_exists("WORK\\MEMO.TXT"));
}

TEST_F(DosPath, NewNamesAreCreatedAsGiven) {
    dos_file file(dos_create("work\\New.Txt"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::exists(m.path("work/New.Txt")));
    // An existing name found case-blind is that file, not a second one.
    dos_file again(dos_create("WORK\\NEW.TXT"));
    ASSERT_TRUE(again);
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m.path("work"))) { ++count; }
    EXPECT_EQ(count, 3u);  // memo.txt, sub, New.Txt
    dos_file padded(dos_create("work\\pad.txt  "));
    ASSERT_TRUE(padded);
    EXPECT_TRUE(std::filesystem::exists(m.path("work/pad.txt")));
}

}  // namespace
}  // namespace kov
