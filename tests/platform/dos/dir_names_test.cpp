// Case-blind lookups keep finding the right names while the directory they
// search changes between calls, by this program or behind its back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/dos/dos_locks.h"
#include "platform/host/run_locks.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;
using testing::write_text_file;

namespace fs = std::filesystem;

TEST(SpeedNameLookup, SeesNamesMadeRenamedAndRemovedOnTheHost) {
    test_machine m;
    write_text_file(m.path("work/memo.txt"), "memo");
    EXPECT_FALSE(dos_exists("work\\NOTES.TXT"));  // the directory was read for this

    write_text_file(m.path("work/notes.txt"), "notes");
    EXPECT_TRUE(dos_exists("work\\NOTES.TXT"));
    dos_file opened(dos_open("WORK\\Notes.Txt", open_mode::read));
    ASSERT_TRUE(opened);
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(dos_read(opened.get(), bytes), 5);
    opened.close();

    fs::rename(m.path("work/notes.txt"), m.path("work/Notes.old"));
    EXPECT_FALSE(dos_exists("work\\NOTES.TXT"));
    EXPECT_TRUE(dos_exists("work\\NOTES.OLD"));

    fs::remove(m.path("work/Notes.old"));
    EXPECT_FALSE(dos_exists("work\\NOTES.OLD"));

    // Made through DOS: a second create of the name in other case is the same file.
    dos_file made(dos_create_new("work\\Fresh.Bin"));
    ASSERT_TRUE(made);
    made.close();
    EXPECT_EQ(dos_create_new("WORK\\FRESH.BIN"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_exists);
    EXPECT_TRUE(dos_exists("work\\MEMO.TXT"));
}

TEST(SpeedNameLookup, ADirectoryPutInThePlaceOfAnotherIsReadAfresh) {
    test_machine m;
    write_text_file(m.path("work/old.txt"), "old");
    EXPECT_FALSE(dos_exists("work\\NEW.TXT"));

    fs::rename(m.path("work"), m.path("gone"));
    write_text_file(m.path("work/new.txt"), "new");
    EXPECT_TRUE(dos_exists("work\\NEW.TXT"));
    EXPECT_FALSE(dos_exists("work\\OLD.TXT"));

    // A parent renamed away leaves no notice on the directory itself.
    write_text_file(m.path("p/q/one.txt"), "one");
    EXPECT_FALSE(dos_exists("p\\q\\TWO.TXT"));
    fs::rename(m.path("p"), m.path("p2"));
    write_text_file(m.path("p/q/two.txt"), "two");
    EXPECT_TRUE(dos_exists("p\\q\\TWO.TXT"));
    EXPECT_FALSE(dos_exists("p\\q\\ONE.TXT"));
}

// Several listings are kept at once, more directories than that are looked
// at by turns, and the same directory under two paths shares one watch: a
// change made on the host is seen by the next lookup in each of them.
TEST(SpeedNameLookup, DirectoriesLookedAtByTurnsSeeEveryChange) {
    test_machine m;
    std::vector<std::string> dirs;
    for (int i = 0; i < 12; ++i) {
        dirs.push_back(std::string("d").append(std::to_string(i)));
        write_text_file(m.path(dirs.back() + "/old.txt"), "old");
    }
    for (const std::string& d : dirs) { EXPECT_FALSE(dos_exists(d + "\\NEW.TXT")) << d; }
    for (const std::string& d : dirs) { fs::rename(m.path(d + "/old.txt"), m.path(d + "/New.txt")); }
    for (const std::string& d : dirs) {
        EXPECT_TRUE(dos_exists(d + "\\NEW.TXT")) << d;
        EXPECT_FALSE(dos_exists(d + "\\OLD.TXT")) << d;
    }

    fs::create_directory_symlink(m.path("d0"), m.path("again"));
    EXPECT_TRUE(dos_exists("d0\\NEW.TXT"));
    EXPECT_TRUE(dos_exists("again\\NEW.TXT"));
    write_text_file(m.path("d0/third.txt"), "third");
    EXPECT_TRUE(dos_exists("again\\THIRD.TXT"));
    EXPECT_TRUE(dos_exists("d0\\THIRD.TXT"));
    fs::remove(m.path("d0/third.txt"));
    EXPECT_FALSE(dos_exists("d0\\THIRD.TXT"));
    EXPECT_FALSE(dos_exists("again\\THIRD.TXT"));
}

// A run of one command has no change notices. In a directory it holds
// exclusively its own creates, renames and deletes keep the listing right;
// once the hold ends, what others did there meanwhile is seen. A directory
// typed in another case is found again after it was replaced.
TEST(SpeedNameLookup, WithoutNoticesTheRunsOwnChangesAndOthersAfterTheHoldAreSeen) {
    test_machine m;
    machine().watch_directories = false;
    m.apply();
    write_text_file(m.path("work/memo.txt"), "memo");
    const directory_lock hold{"work\\", lock_mode::exclusive};
    std::string busy;
    ASSERT_EQ(lock_directories({&hold, 1}, busy), 0);
    EXPECT_FALSE(dos_exists("work\\FRESH.BIN"));

    dos_file made(dos_create_new("work\\Fresh.Bin"));
    ASSERT_TRUE(made);
    made.close();
    EXPECT_TRUE(dos_exists("WORK\\FRESH.BIN"));
    EXPECT_EQ(dos_create_new("work\\FRESH.BIN"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_exists);

    ASSERT_EQ(dos_rename("work\\FRESH.BIN", "work\\Other.Bin"), 0);
    EXPECT_FALSE(dos_exists("work\\FRESH.BIN"));
    EXPECT_TRUE(dos_exists("work\\OTHER.BIN"));
    dos_file second(dos_create_new("work\\Second.Bin"));
    ASSERT_TRUE(second);
    second.close();
    ASSERT_EQ(dos_replace("work\\SECOND.BIN", "work\\OTHER.BIN"), 0);
    EXPECT_FALSE(dos_exists("work\\SECOND.BIN"));
    ASSERT_EQ(dos_delete("work\\OTHER.BIN"), 0);
    EXPECT_FALSE(dos_exists("work\\OTHER.BIN"));
    EXPECT_TRUE(dos_exists("work\\MEMO.TXT"));

    write_text_file(m.path("work/Outside.Txt"), "made by another program");
    // Not in the kept listing, but a new file never takes its exact name.
    EXPECT_EQ(dos_create_new("work\\Outside.Txt"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_exists);
    EXPECT_EQ(testing::read_bytes(m.path("work/Outside.Txt")).size(), 23u);
    release_run_locks();
    EXPECT_TRUE(dos_exists("work\\OUTSIDE.TXT"));

    // "WORK" is remembered as "work"; when that goes, the new spelling is found.
    fs::rename(m.path("work"), m.path("gone"));
    write_text_file(m.path("Work/new.txt"), "new");
    EXPECT_TRUE(dos_exists("WORK\\NEW.TXT"));
    EXPECT_FALSE(dos_exists("WORK\\MEMO.TXT"));
    // An operation keeps to the spelling it found; the next one looks for
    // the exact spelling first.
    write_text_file(m.path("WORK/exact.txt"), "exact");
    EXPECT_TRUE(dos_exists("WORK\\NEW.TXT"));
    EXPECT_FALSE(dos_exists("WORK\\EXACT.TXT"));
    release_run_locks();
    EXPECT_TRUE(dos_exists("WORK\\EXACT.TXT"));
    EXPECT_FALSE(dos_exists("WORK\\NEW.TXT"));
}

// A directory reached through a link stays fenced in by its drive's root,
// also when the path ends in it, in "." or in a plain directory behind it.
TEST(SpeedNameLookup, PathsEndingInDirectoriesStayInsideTheRoot) {
    test_machine m;
    write_text_file(m.path("d/in/file.txt"), "in");
    write_text_file(m.path("work/file.txt"), "out");
    fs::create_directory_symlink(m.root(), m.path("d/up"));
    m.map('D', "d");
    for (const char* path : {"D:\\up", "D:\\up\\.", "D:\\in\\..\\up\\.", "D:\\up\\work\\.", "D:\\UP\\WORK"}) {
        EXPECT_FALSE(dos_change_dir(path)) << path;
        EXPECT_FALSE(dos_exists(path)) << path;
    }
    for (const char* path : {"D:\\in", "D:\\in\\.", "D:\\IN\\.", "D:\\up\\d\\in\\."}) {
        EXPECT_TRUE(dos_change_dir(path)) << path;
    }
}

}  // namespace
}  // namespace kov
