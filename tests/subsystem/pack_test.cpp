// Pack over small KOV subsystems: the rewritten directory, the renames back
// to derived names, the backup, and a finish that can be stopped anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "platform/screen/console.h"
#include "platform/dos/dos.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video.h"
#include "ui/operation_status.h"
#include "ui/process_state.h"
#include "subsystem/pack.h"
#include "subsystem/pack_dialog.h"
#include "subsystem/pack_verify_fixture.h"
#include "subsystem/verify.h"
#include "subsystem/verify_dialog.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "volume/yuf_volume.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::build_directory_file;
using testing::data_file;
using testing::fixture_directory;
using testing::fixture_entry;
using testing::read_bytes;
using testing::test_machine;
using testing::write_bytes;

const std::string success_lines =
    "-- Packing KOV directory -- \nPacking succeeded.\nPacked file: .\\KOVYUF.DIR\nBack up file: .\\KOVYUF.OLD\n";

// The packed form: the live entries from slot 0 with contiguous starts and
// a plain record of each DOS name (or the generated one given).
fixture_directory packed_form(std::uint16_t dir_length, const std::vector<fixture_entry>& live,
                              const std::vector<testing::fixture_record>& records) {
    // The live entries are copied and their starts set to 0, which makes build_directory_file
    // place each one at the end of the entry before. With dir_length 2 the first start is 2 + 2 =
    // 4, and an entry of 2 sectors puts the next at 6. The expected image therefore doesn't depend
    // on the starts the unpacked directory had.
    fixture_directory d;
    d.dir_length = dir_length;
    for (fixture_entry e : live) {
        e.start = 0;
        d.entries.push_back(e);
    }
    // The position in the vector becomes the slot key, so records must be given in the order of
    // the live entries.
    for (std::uint32_t slot = 0; slot < records.size(); ++slot) { d.records[slot] = records[slot]; }
    return d;
}

// Batch output and a console without the screen let these tests compare captured text and run
// without a key script. A test that needs the menu turns both settings round itself.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        output.batch = true;
        console_set_screen(false);
        presets.source_dir = ".\\";
    }
    // The hooks often capture locals of a test by reference. Clearing the pointer here also covers
    // a test that ended early on a failed assertion, so the next pack can't call into variables
    // that are gone.
    void TearDown() override { pack_step_hook = nullptr; }

    std::vector<std::uint8_t> directory() const { return read_bytes(machine_.path("KOVYUF.DIR")); }
    std::vector<std::uint8_t> backup() const { return read_bytes(machine_.path("KOVYUF.OLD")); }

    test_machine machine_;
};

// The given starts 50, 90 and 100 leave gaps; with lengths 2, 1 and 3 the packed starts are 4, 6
// and 7. None of the three data files exists, yet all entries stay and nothing is reported,
// because no entry has a stored DOS name. GAMMA_GA.MM shows how a name is derived: the blank
// becomes an underscore and the dot follows the eighth character.
TEST_F(PackTest, WithoutPurgedEntriesStartsBecomeContiguousAndNamesAreRebuilt) {
    fixture_directory d;
    d.entries = {{"ALPHA", type_ascii, 2, 50}, {"BETA", type_bin, 1, 90}, {"GAMMA GAMMA", type_text, 3, 100}};
    const std::vector<std::uint8_t> old = testing::write_directory_file(machine_, d);
    // The directory file starts read-only so that the checks at the end can tell where the
    // attribute goes: the packed KOVYUF.DIR has it again, while the backup is left writable.
    ASSERT_EQ(dos_set_readonly("KOVYUF.DIR", true), 0);

    output_capture capture;
    EXPECT_EQ(kov_pack(output), operation_end::done);
    EXPECT_EQ(capture.out(), success_lines);
    EXPECT_EQ(capture.err(), "");

    const std::vector<std::uint8_t> packed = directory();
    EXPECT_EQ(packed, build_directory_file(packed_form(2, d.entries, {{"ALPHA"}, {"BETA"}, {"GAMMA_GA.MM"}})));
    EXPECT_EQ(testing::load_be32(&packed[2 * 256 + 32 + 12]), 6u);  // S + L + ALPHA's 2
    EXPECT_EQ(backup(), old);
    EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.NEW")));
    EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 1);
    EXPECT_EQ(dos_get_readonly("KOVYUF.OLD"), 0);
}

// One row for the file that lands in slot 0. Whether that file occupies the DOS name ABC decides
// which name the second file gets.
struct rename_case {
    const char* title;
    const char* first_name;  // the KOV name of slot 0
    const char* first_file;  // and its DOS file
    const char* expected_dos_name;
    std::uint8_t expected_flag;
};

// The four purged slots move ABC from slot 5 to slot 1, so its generated name ABC_____._05 no
// longer fits. If slot 0 holds XYZ, the derived name ABC is free and is stored with flag 0. If
// slot 0 holds abc, whose DOS file is already ABC, a name for the new slot is generated instead:
// ABC_____._01 with flag 1.
TEST_F(PackTest, PurgedEntriesGoAndAGeneratedNameIsRenamedForTheNewSlot) {
    const std::vector<rename_case> cases = {
        {"derived name free", "XYZ", "XYZ", "ABC", 0},
        {"derived name taken", "abc", "ABC", "ABC_____._01", 1},
    };
    for (const rename_case& c : cases) {
        SCOPED_TRACE(c.title);
        fixture_directory d;
        d.entries = {{c.first_name, type_ascii}, {"P1", type_purged}, {"P2", type_purged},
                     {"P3", type_purged},        {"P4", type_purged}, {"ABC", type_bin, 2}};
        d.records[5] = {"ABC_____._05", 1};
        testing::write_directory_file(machine_, d);
        std::filesystem::remove_all(machine_.path("out"));
        // Both cases run in the same machine directory, so files from the first would otherwise
        // occupy names that the second expects to be free.
        for (const auto& name : {"XYZ", "ABC", "ABC_____._05", "ABC_____._01", "KOVYUF.OLD"}) {
            std::filesystem::remove(machine_.path(name));
        }
        // The seeds tell the two files apart by content: 1 for the file of slot 0, 5 for the file
        // that moves. A rename that mixed them up would show in the byte comparison below.
        write_bytes(machine_.path(c.first_file), data_file(1, 1));
        write_bytes(machine_.path("ABC_____._05"), data_file(2, 5));
        // The read-only attribute has to travel with the file to its new name, which is checked
        // after the pack.
        ASSERT_EQ(dos_set_readonly("ABC_____._05", true), 0);

        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::done);
        EXPECT_EQ(capture.err(), "");
        const fixture_directory expected = packed_form(
            2, {d.entries[0], d.entries[5]}, {{c.first_file}, {c.expected_dos_name, c.expected_flag}});
        EXPECT_EQ(directory(), build_directory_file(expected));
        EXPECT_EQ(read_bytes(machine_.path(c.expected_dos_name)), data_file(2, 5));
        EXPECT_EQ(dos_get_readonly(c.expected_dos_name), 1);
        EXPECT_FALSE(std::filesystem::exists(machine_.path("ABC_____._05")));

        // Every file is found again under its new slot.
        capture.clear();
        dos_file packed(dos_open(".\\KOVYUF.DIR", open_mode::read));
        std::array<std::uint8_t, 256> label{};
        ASSERT_TRUE(yuf_read_label(packed.get(), label));
        // Verify walks the packed directory as an independent check that each stored or derived
        // name leads to an existing file. The expected result is a walk to the end with no further
        // action.
        EXPECT_EQ(verify_asking(packed.get(), ".\\", verify_status_sink{}, output), (verify_result{operation_end::done, false, 0}));
        EXPECT_EQ(capture.out().find("MISSING"), std::string::npos) << capture.out();
        EXPECT_NE(capture.out().find(c.expected_dos_name), std::string::npos);
        // The handle is given up before the check-out command works on the same directory file.
        packed.close();

        // Check-out finds the moved entry's data under its new slot.
        std::filesystem::create_directories(machine_.path("out"));
        // In the second case the directory holds both abc and ABC, and the DOS file called ABC
        // belongs to abc. Getting data_file(2, 5) back shows that the argument is matched with the
        // KOV name and then followed to the stored DOS name.
        EXPECT_EQ(run_command_line({"kov", "CO", ".", "ABC", "out", "/NS"}), 0) << capture.err();
        std::vector<std::vector<std::uint8_t>> exported;
        for (const auto& file : std::filesystem::directory_iterator(machine_.path("out"))) {
            exported.push_back(read_bytes(file.path()));
        }
        EXPECT_EQ(exported, std::vector<std::vector<std::uint8_t>>{data_file(2, 5)});
    }
}

// Neither NOFILE nor STORED has a data file. NOFILE has no record, so its entry is kept silently
// under its derived name; STORED has a generated name on record, so its entry is dropped with a
// message. LAST then moves from slot 2 to slot 1. The skipped file doesn't turn the pack into a
// failure.
TEST_F(PackTest, MissingFileIsKeptUnlessItHasAStoredName) {
    fixture_directory d;
    d.entries = {{"NOFILE", type_ascii}, {"STORED", type_ascii}, {"LAST", type_ascii}};
    d.records[1] = {"STORED__._01", 1};
    testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("LAST"), data_file(1, 3));

    output_capture capture;
    EXPECT_EQ(kov_pack(output), operation_end::done);
    EXPECT_EQ(capture.err(), "Cannot access STORED__._01! Skipping this file.\n");
    EXPECT_EQ(capture.out(), success_lines);
    EXPECT_EQ(directory(), build_directory_file(packed_form(2, {d.entries[0], d.entries[2]}, {{"NOFILE"}, {"LAST"}})));
}

// A directory sector holds 8 entries of 32 bytes, and the name table needs 16 bytes for each slot,
// rounded up to whole sectors. Length 1 gives 2 + 1 + 1 = 4 sectors and is completely full with 8
// entries. Length 3 has 24 slots, whose 384 bytes of names take 2 sectors, so 2 + 3 + 2 = 7; its 9
// entries run into the second directory sector.
TEST_F(PackTest, FullAndOddLengthDirectories) {
    struct geometry_case {
        std::uint16_t dir_length;
        int live;
        std::size_t packed_size;
    };
    for (const geometry_case& g : {geometry_case{1, 8, 4 * 256}, geometry_case{3, 9, 7 * 256}}) {
        SCOPED_TRACE(g.dir_length);
        fixture_directory d;
        d.dir_length = g.dir_length;
        std::vector<testing::fixture_record> names;
        for (int i = 0; i < g.live; ++i) {
            // The starts 200, 203, 206 and so on leave two free sectors after each entry of one
            // sector, so the starts have to change even though no slot does.
            d.entries.push_back({std::string("N").append(std::to_string(i)), type_data, 1, static_cast<std::uint32_t>(200 + 3 * i)});
            names.push_back({std::string("N").append(std::to_string(i))});
        }
        testing::write_directory_file(machine_, d);
        std::filesystem::remove(machine_.path("KOVYUF.OLD"));
        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::done);
        const std::vector<std::uint8_t> packed = directory();
        EXPECT_EQ(packed.size(), g.packed_size);
        EXPECT_EQ(packed, build_directory_file(packed_form(g.dir_length, d.entries, names)));
    }
}

TEST_F(PackTest, AnOlderBackupIsReplaced) {
    fixture_directory d;
    d.entries = {{"ONE", type_ascii}, {"GONE", type_purged}, {"TWO", type_ascii}};
    const std::vector<std::uint8_t> old = testing::write_directory_file(machine_, d);
    write_bytes(machine_.path("KOVYUF.OLD"), std::vector<std::uint8_t>(512, 0xAA));
    // A read-only backup from an earlier pack must not block the new one.
    ASSERT_EQ(dos_set_readonly("KOVYUF.OLD", true), 0);
    output_capture capture;
    EXPECT_EQ(kov_pack(output), operation_end::done);
    EXPECT_EQ(backup(), old);
    EXPECT_EQ(directory(), build_directory_file(packed_form(2, {d.entries[0], d.entries[2]}, {{"ONE"}, {"TWO"}})));
}

// In batch mode nobody is asked to see to the disc, so the message appears once and the pack fails
// at once.
TEST_F(PackTest, AMissingDirectoryFileCreatesNothing) {
    output_capture capture;
    EXPECT_EQ(kov_pack(output), operation_end::failed);
    EXPECT_EQ(capture.err(), "Cannot access .\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in .\\: it is not a KOV directory.\n");
    EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.NEW")));
}

TEST_F(PackTest, AMissingDirectoryFileIsLookedForAgainWhenTheRequestCanAsk) {
    fixture_directory d;
    d.entries = {{"ONE", type_ascii}, {"GONE", type_purged}, {"TWO", type_ascii}};
    // The answer puts the directory file in place, as a user who sees to
    // the disc would.
    int asked = 0;
    // The third member is called after the directory file was not found, and the pack looks again
    // when it returns. Here the callback creates the file, so the second look succeeds and the
    // pack carries on, though the first message has already been printed.
    const pack_request request{".\\", output, [&] {
                                   ++asked;
                                   testing::write_directory_file(machine_, d);
                               }};
    output_capture capture;
    EXPECT_EQ(pack_directory(request), operation_end::done);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(capture.err(), "Cannot access .\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in .\\: it is not a KOV directory.\n");
    EXPECT_EQ(directory(), build_directory_file(packed_form(2, {d.entries[0], d.entries[2]}, {{"ONE"}, {"TWO"}})));

    // Still missing after the answer: said again, and the pack fails.
    std::filesystem::remove(machine_.path("KOVYUF.DIR"));
    std::filesystem::remove(machine_.path("KOVYUF.OLD"));
    // This callback changes nothing, so the second look fails as well. The counter goes on from 1
    // to 2, which shows that the question is asked once per pack and not repeated until the file
    // turns up.
    const pack_request unanswered{".\\", output, [&] { ++asked; }};
    output_capture again;
    EXPECT_EQ(pack_directory(unanswered), operation_end::failed);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(again.err(), "Cannot access .\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in .\\: it is not a KOV directory.\n"
                           "Cannot access .\\KOVYUF.DIR.\nThere is no KOVYUF.DIR in .\\: it is not a KOV directory.\n");
    EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.NEW")));
}

TEST_F(PackTest, TheMenuLeftAtTheDirectoryQuestionPacksNothing) {
    fixture_directory d;
    d.entries = {{"ONE", type_ascii}, {"GONE", type_purged}};
    const std::vector<std::uint8_t> old = testing::write_directory_file(machine_, d);
    // The question for the directory needs the interactive form, so the batch settings made by
    // SetUp are reversed before F8 is scripted.
    output.batch = false;
    console_set_screen(true);
    key_script keys(fkey(8));
    // Leaving the menu is an outcome of its own, distinct from failed, and must come before any
    // file is written.
    EXPECT_EQ(kov_pack(output), operation_end::left);
    console_set_screen(false);
    EXPECT_EQ(directory(), old);
    EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.OLD")));
}

TEST_F(PackTest, AFailedFinishPutsRenamedFilesBack) {
    fixture_directory d;
    d.entries = {{"GONE", type_purged}, {"ABC", type_ascii}};
    d.records[1] = {"ABC_____._01", 1};
    const struct {
        const char* title;
        bool backup_blocked;  // else the packed file is gone when it is to replace KOVYUF.DIR
        const char* message;
    } cases[] = {
        {"no backup can be made", true, "RENAME failed.\nUnpacked: .\\KOVYUF.DIR\r\nPacked copy: .\\KOVYUF.NEW\r\n"},
        {"the replacement fails after the renames", false,
         "RENAME failed.\nUnpacked: .\\KOVYUF.OLD\r\nPacked copy: .\\KOVYUF.NEW\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The first case leaves a directory called KOVYUF.OLD behind, and the second needs that
        // name free to get past the backup.
        std::filesystem::remove_all(machine_.path("KOVYUF.OLD"));
        std::filesystem::remove(machine_.path("KOVYUF.NEW"));
        const std::vector<std::uint8_t> old = testing::write_directory_file(machine_, d);
        write_bytes(machine_.path("ABC_____._01"), data_file(1, 9));
        ASSERT_EQ(dos_set_readonly("ABC_____._01", true), 0);
        int renames = 0;
        if (c.backup_blocked) {
            // A directory under the backup's name makes the backup impossible, so the finish fails
            // while the unpacked file is still called KOVYUF.DIR, as the message says.
            std::filesystem::create_directories(machine_.path("KOVYUF.OLD"));
        } else {
            pack_step_hook = [this, &renames](pack_step step) {
                renames += step == pack_step::rename_file ? 1 : 0;
                // The packed file is taken away just before it is to replace KOVYUF.DIR. The hook
                // still returns true, so the pack meets a genuine failure of the replacement
                // instead of being stopped by the hook.
                if (step == pack_step::replace_directory) { std::filesystem::remove(machine_.path("KOVYUF.NEW")); }
                return true;
            };
        }

        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::failed);
        pack_step_hook = nullptr;
        EXPECT_EQ(capture.err(), c.message);
        // One rename is counted although the file ends up under its old name, so putting it back
        // does not pass through the rename_file step.
        EXPECT_EQ(renames, c.backup_blocked ? 0 : 1);
        // The old directory is still in force and still finds its file.
        EXPECT_EQ(directory(), old);
        EXPECT_EQ(read_bytes(machine_.path("ABC_____._01")), data_file(1, 9));
        EXPECT_FALSE(std::filesystem::exists(machine_.path("ABC")));
        EXPECT_EQ(dos_get_readonly("ABC_____._01"), 1);
        // Nothing is left for a later run to finish.
        EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.REN")));
        EXPECT_FALSE(std::filesystem::exists(machine_.path("KOVYUF.RN$")));
    }
}

// ONE and TWO keep their derived names, so this pack has no rename_file step and the list leaves
// it out. PackRecoveryTest covers stops around renames.
TEST_F(PackTest, StoppedAtAnyStepOfTheFinishKovyufDirIsTheOldOrThePackedFile) {
    fixture_directory d;
    d.entries = {{"ONE", type_ascii, 1, 40}, {"GONE", type_purged}, {"TWO", type_ascii, 2, 60}};
    const std::vector<std::uint8_t> packed =
        build_directory_file(packed_form(2, {d.entries[0], d.entries[2]}, {{"ONE"}, {"TWO"}}));
    for (const pack_step stop : {pack_step::commit_packed, pack_step::link_backup, pack_step::decide,
                                 pack_step::unprotect, pack_step::replace_directory, pack_step::protect_directory,
                                 pack_step::drop_plan}) {
        SCOPED_TRACE(static_cast<int>(stop));
        for (const auto& name : {"KOVYUF.OLD", "KOVYUF.NEW"}) { std::filesystem::remove(machine_.path(name)); }
        const std::vector<std::uint8_t> old = testing::write_directory_file(machine_, d);
        ASSERT_EQ(dos_set_readonly("KOVYUF.DIR", true), 0);
        write_bytes(machine_.path("KOVYUF.OLD"), {1, 2, 3});  // an older backup

        // Returning false ends the pack before the given step is carried out, leaving the disc as
        // a killed run would.
        pack_step_hook = [stop](pack_step step) { return step != stop; };
        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::failed);
        const std::vector<std::uint8_t> now = directory();
        EXPECT_TRUE(now == old || now == packed);
        // The two steps named here come after replace_directory; a stop before any of the others
        // must leave the old bytes in KOVYUF.DIR.
        EXPECT_EQ(now == packed, stop == pack_step::protect_directory || stop == pack_step::drop_plan);

        // The next pack gets over whatever the stop left behind.
        pack_step_hook = nullptr;
        // This works from either state: packing an already packed directory yields the same bytes,
        // since there is nothing to remove and the starts are contiguous.
        EXPECT_EQ(kov_pack(output), operation_end::done);
        EXPECT_EQ(directory(), packed);
        EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 1);
        for (const char* name : {"KOVYUF.NEW", "KOVYUF.REN", "KOVYUF.RN$"}) {
            EXPECT_FALSE(std::filesystem::exists(machine_.path(name))) << name;
        }
    }
}

// A pack whose renames form a chain: ABC_____._05 gets its derived name ABC
// back, then the name it left is the one generated for the new slot 5 of the
// second "ABC", whose file was ABC_____._0C.
class PackRecoveryTest : public PackTest {
protected:
    using files = std::map<std::string, std::vector<std::uint8_t>>;

    // The six live slots 5 to 9 and 12 become 0 to 5. The name ABC_____._05 exists before and
    // after the pack but for different data: first data_file(2, 5), later data_file(3, 12). The
    // file of old slot 5 must therefore move to ABC before the file of slot 12 (hex 0C) takes the
    // name, or one would overwrite the other.
    PackRecoveryTest() {
        d_.entries = {{"P0", type_purged}, {"P1", type_purged}, {"P2", type_purged}, {"P3", type_purged},
                      {"P4", type_purged}, {"ABC", type_bin, 2},   {"N1", type_data}, {"N2", type_data},
                      {"N3", type_data},   {"N4", type_data},      {"P10", type_purged}, {"P11", type_purged},
                      {"abc", type_ascii, 3}};
        d_.records[5] = {"ABC_____._05", 1};
        d_.records[12] = {"ABC_____._0C", 1};
        old_files_ = {{"ABC_____._05", data_file(2, 5)}, {"N1", data_file(1, 6)}, {"N2", data_file(1, 7)},
                      {"N3", data_file(1, 8)},           {"N4", data_file(1, 9)}, {"ABC_____._0C", data_file(3, 12)}};
        packed_files_ = old_files_;
        packed_files_.erase("ABC_____._05");
        packed_files_.erase("ABC_____._0C");
        packed_files_["ABC"] = data_file(2, 5);
        packed_files_["ABC_____._05"] = data_file(3, 12);
        packed_ = build_directory_file(packed_form(
            2, {d_.entries[5], d_.entries[6], d_.entries[7], d_.entries[8], d_.entries[9], d_.entries[12]},
            {{"ABC"}, {"N1"}, {"N2"}, {"N3"}, {"N4"}, {"ABC_____._05", 1}}));
    }

    // A pack stopped (as if killed) before its second rename of a DOS file:
    // decided, one file renamed.
    void stop_at_second_rename() {
        int seen = 0;
        // The counter goes up just for rename_file steps, because the left side of the condition
        // settles all others. The second one returns false, after the first rename has been done.
        pack_step_hook = [&seen](pack_step step) { return step != pack_step::rename_file || ++seen != 2; };
        EXPECT_EQ(kov_pack(output), operation_end::failed);
        // The hook refers to the local seen, so it must be cleared before this function returns;
        // the recovery that follows must not be stopped either.
        pack_step_hook = nullptr;
    }

    // Rebuilds the whole starting state, so it can be called between stops in one test. The files
    // are made writable before removal because they are set read-only below. An ASSERT here
    // returns from this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void put_unpacked() {
        for (const auto& item : std::filesystem::directory_iterator(machine_.root())) {
            std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
            std::filesystem::remove(item.path());
        }
        old_ = testing::write_directory_file(machine_, d_);
        ASSERT_EQ(dos_set_readonly("KOVYUF.DIR", true), 0);
        for (const auto& [name, bytes] : old_files_) {
            write_bytes(machine_.path(name), bytes);
            ASSERT_EQ(dos_set_readonly(name, true), 0);
        }
    }

    // The data files, every one read-only.
    files data_files() const {
        files found;
        for (const auto& item : std::filesystem::directory_iterator(machine_.root())) {
            const std::string name = item.path().filename().string();
            // The directory file, its backup and the work files share this prefix and are checked
            // separately.
            if (name.starts_with("KOVYUF.")) { continue; }
            found[name] = read_bytes(item.path());
            EXPECT_EQ(dos_get_readonly(name), 1) << name;
        }
        return found;
    }

    // After the recovery the old directory is in force with the old names,
    // or the packed one with the new names, and nothing is left to finish.
    // true: the packed one.
    bool expect_old_or_packed() {
        const std::vector<std::uint8_t> now = directory();
        EXPECT_TRUE(now == old_ || now == packed_);
        // Comparing names and contents together with the directory in force catches a mixture,
        // such as the old directory with one file already renamed.
        EXPECT_EQ(data_files(), now == packed_ ? packed_files_ : old_files_);
        EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 1);
        for (const char* name : {"KOVYUF.NEW", "KOVYUF.REN", "KOVYUF.RN$"}) {
            EXPECT_FALSE(std::filesystem::exists(machine_.path(name))) << name;
        }
        // The backup is checked just for a finished pack, where it must hold the directory that
        // was replaced.
        if (now == packed_) { EXPECT_EQ(backup(), old_); }
        return now == packed_;
    }

    fixture_directory d_;
    files old_files_;
    files packed_files_;
    // Filled by put_unpacked, so expect_old_or_packed means something only after that call.
    std::vector<std::uint8_t> old_;
    std::vector<std::uint8_t> packed_;
};

TEST_F(PackRecoveryTest, APackStoppedAtAnyStepIsFinishedOrLeftUndone) {
    // Every step of a whole pack, counted.
    ASSERT_NO_FATAL_FAILURE(put_unpacked());
    std::vector<pack_step> steps;
    // The uninterrupted run records the sequence of steps, and the loop below then stops once
    // before each of them. A step added to the pack is covered without changing this test.
    pack_step_hook = [&steps](pack_step step) {
        steps.push_back(step);
        return true;
    };
    {
        output_capture capture;
        ASSERT_EQ(kov_pack(output), operation_end::done);
        ASSERT_EQ(capture.err(), "");
    }
    ASSERT_TRUE(expect_old_or_packed());
    ASSERT_EQ(std::count(steps.begin(), steps.end(), pack_step::rename_file), 2);

    int finished = 0;
    for (std::size_t stop = 0; stop < steps.size(); ++stop) {
        SCOPED_TRACE("stopped before step " + std::to_string(stop) + ", kind " +
                     std::to_string(static_cast<int>(steps[stop])));
        ASSERT_NO_FATAL_FAILURE(put_unpacked());
        std::size_t calls = 0;
        // Stops by position and not by kind, because rename_file occurs twice and each occurrence
        // leaves a different state.
        pack_step_hook = [&calls, stop](pack_step) { return calls++ != stop; };
        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::failed);
        pack_step_hook = nullptr;
        EXPECT_EQ(kov_finish_interrupted_pack(".\\"), 0);
        EXPECT_EQ(capture.err(), "");
        const bool packed = expect_old_or_packed();
        // Decided from the moment the plan has its name.
        EXPECT_EQ(packed, steps[stop] != pack_step::commit_packed && steps[stop] != pack_step::link_backup &&
                              steps[stop] != pack_step::decide);
        finished += packed ? 1 : 0;
        // Done once is done: a second look changes nothing.
        const files now = data_files();
        EXPECT_EQ(kov_finish_interrupted_pack(".\\"), 0);
        EXPECT_EQ(data_files(), now);
    }
    std::printf("[ figures  ] %zu steps; %d stops finished, %zu left undone\n", steps.size(), finished,
                steps.size() - static_cast<std::size_t>(finished));
}

// Each row stops a pack at a chosen step and may then cut a work file short, as an interrupted
// write would. Damage before the decision merely leaves the pack undone, since the old directory
// and the old names are still whole.
TEST_F(PackRecoveryTest, LeftoverWorkFilesAreRemovedOrFinished) {
    const struct {
        const char* title;
        pack_step stop;  // where a pack is stopped first
        int nth;         // at the nth time of that step
        std::size_t truncate_plan_work;  // > 0: the plan's work file cut to this many bytes
        std::size_t truncate_packed;     // > 0: KOVYUF.NEW cut to this many bytes
        bool finished;
    } cases[] = {
        {"half-written packed file", pack_step::commit_packed, 1, 0, 300, false},
        {"half-written plan", pack_step::link_backup, 1, 20, 0, false},
        {"complete plan not yet in force", pack_step::decide, 1, 0, 0, false},
        {"complete plan, nothing renamed", pack_step::rename_file, 1, 0, 0, true},
        {"complete plan, one file renamed", pack_step::rename_file, 2, 0, 0, true},
        {"directory file replaced, not yet protected", pack_step::protect_directory, 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NO_FATAL_FAILURE(put_unpacked());
        int seen = 0;
        // The count rises only when the step is the chosen one, so nth 2 with rename_file stops
        // after one file has been renamed.
        pack_step_hook = [&c, &seen](pack_step step) { return step != c.stop || ++seen != c.nth; };
        output_capture capture;
        EXPECT_EQ(kov_pack(output), operation_end::failed);
        pack_step_hook = nullptr;
        if (c.truncate_plan_work > 0) {
            ASSERT_TRUE(std::filesystem::exists(machine_.path("KOVYUF.RN$")));
            std::filesystem::resize_file(machine_.path("KOVYUF.RN$"), c.truncate_plan_work);
        }
        if (c.truncate_packed > 0) { std::filesystem::resize_file(machine_.path("KOVYUF.NEW"), c.truncate_packed); }
        EXPECT_EQ(kov_finish_interrupted_pack(".\\"), 0);
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(expect_old_or_packed(), c.finished);
    }
}

TEST_F(PackRecoveryTest, VerifyRepairsNothingWhileAStoppedPackIsDecided) {
    ASSERT_NO_FATAL_FAILURE(put_unpacked());
    output_capture capture;
    stop_at_second_rename();
    ASSERT_FALSE(std::filesystem::exists(machine_.path("ABC_____._05")));  // renamed to ABC already

    // The old directory file shows ABC's file missing; a purge is refused,
    // saying so, and the walk fails.
    {
        // One key is enough: the walk ends at the first refused purge. The block also ends the
        // life of the open directory file before the recovery has to replace it.
        key_script keys{'P'};
        dos_file old(dos_open(".\\KOVYUF.DIR", open_mode::read));
        std::array<std::uint8_t, 256> label{};
        ASSERT_TRUE(yuf_read_label(old.get(), label));
        EXPECT_EQ(verify_asking(old.get(), ".\\", verify_status_sink{}, output).end, operation_end::failed);
        EXPECT_TRUE(keys.used_up());
        EXPECT_EQ(capture.err(), "Cannot update .\\KOVYUF.DIR while a stopped pack is unfinished.\n");
    }
    EXPECT_NE(capture.out().find("MISSING"), std::string::npos) << capture.out();
    EXPECT_EQ(directory(), old_);

    EXPECT_EQ(kov_finish_interrupted_pack(".\\"), 0);
    // The refused purge must not have disturbed the plan, so the stopped pack can still be
    // completed to the packed form.
    EXPECT_TRUE(expect_old_or_packed());
}

TEST_F(PackRecoveryTest, ADamagedPlanStopsEveryWriter) {
    ASSERT_NO_FATAL_FAILURE(put_unpacked());
    output_capture capture;
    stop_at_second_rename();
    // Unlike the work file KOVYUF.RN$, this plan is already in force and one file has been
    // renamed. Neither finishing nor undoing can be worked out from a cut plan, so both calls
    // below must report it and leave everything as it is.
    std::filesystem::resize_file(machine_.path("KOVYUF.REN"), 40);
    // Taken in the half-renamed state, with ABC already present and ABC_____._0C not yet moved, to
    // show that the refused calls touch no data file.
    const files stopped = data_files();

    EXPECT_EQ(kov_finish_interrupted_pack(".\\"), -1);
    EXPECT_EQ(capture.err(), "Cannot access .\\KOVYUF.REN.\n");
    capture.clear();
    EXPECT_EQ(kov_pack(output), operation_end::failed);
    EXPECT_EQ(capture.err(), "Cannot access .\\KOVYUF.REN.\n");
    EXPECT_EQ(directory(), old_);
    EXPECT_EQ(data_files(), stopped);
}

}  // namespace
}  // namespace kov

namespace kov {
namespace {

TEST(PackScreen, AsksForTheDirectoryAndReportsOnTheScreen) {
    test_machine machine;
    fixture_directory d;
    d.entries = {{"GONE", type_purged}, {"ONE", type_ascii}};
    testing::write_directory_file(machine, d, "work");
    key_script keys(typed("work\n"));
    EXPECT_EQ(kov_pack(output), operation_end::done);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(presets.source_dir, "work\\");
    EXPECT_EQ(video_text(0, 2, 0, 28), "-- Packing KOV directory -- ");
    EXPECT_EQ(video_text(0, 3, 0, 18), "Packing succeeded.");
    // The text itself takes 28 columns; the two blanks after it make sure that nothing follows the
    // file name.
    EXPECT_EQ(video_text(0, 4, 0, 30), "Packed file: work\\KOVYUF.DIR  ");
    EXPECT_EQ(video_text(0, 5, 0, 31), "Back up file: work\\KOVYUF.OLD  ");
    EXPECT_TRUE(std::filesystem::exists(machine.path("work/KOVYUF.OLD")));
}

TEST(PackScreen, AMissingDirectoryFileGetsOneMoreLook) {
    test_machine machine;
    std::filesystem::create_directories(machine.path("work"));
    // The blank answers the message about the missing file. Both scripts being used up shows that
    // the pack gives up after the second look without asking again.
    key_script keys{typed("work\n"), {' '}};
    EXPECT_EQ(kov_pack(output), operation_end::failed);
    EXPECT_TRUE(keys.used_up());
    EXPECT_EQ(video_text(0, 17, 0, 23), "Cannot access work\\KOVY");
    EXPECT_FALSE(std::filesystem::exists(machine.path("work/KOVYUF.NEW")));
}

}  // namespace
}  // namespace kov
