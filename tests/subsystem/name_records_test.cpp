// Damaged DOS-name records: which stored names lead an entry to a file that
// is not its own, and which are the program's own records.
#include "subsystem/name_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/check_out_fixture.h"
#include "platform/screen/console.h"
#include "subsystem/directory_hold.h"
#include "subsystem/dos_names.h"
#include "support/test_machine.h"
#include "ui/output_record.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using namespace kov::testing;

// One set of stored names laid over the files of directory_files(), with the damage expected. The
// two vectors run in parallel and must be equally long, because the test indexes owners by the
// position in damaged.
struct record_case {
    const char* what;
    std::map<std::uint32_t, fixture_record> records;
    std::vector<std::uint32_t> damaged;  // slots, in order
    std::vector<std::string> owners;     // the owner named for each ("" a name of the program's own)
};

// Slots: 0 ALPHA, 1 BETA, 2 BETABIN, 3 a purged BETAGONE, 4 ABC, 5 ABC (a
// second entry of that name), 6 KOVYUF.
std::vector<stored_file> directory_files() {
    // The position in this list is the slot number that the cases and the later tests use, so a
    // new file belongs at the end.
    return {
        {{"ALPHA", type_bin, 1}, "ALPHA", {}},   {{"BETA", type_bin, 1}, "BETA", {}},
        {{"BETABIN", type_bin, 1}, "BETABIN", {}}, {{"BETAGONE", type_purged, 1}, "", {}},
        {{"ABC", type_bin, 1}, "ABC", {}},       {{"ABC", type_bin, 1}, "", {}},
        {{"KOVYUF", type_bin, 1}, "KOVYUF", {}},
    };
}

TEST(NameRecords, TheRecordsThatLeadElsewhereAreDamaged) {
    // Every name reported here begins with the entry's own name, as BETABIN does for BETA;
    // KOVYUF.DIR on ALPHA or BETA on BETABIN does not and is ignored. A name then counts as
    // damaged if it is one of the program's own files or the file another entry uses. If two
    // entries share a stored name, both are reported, each naming the other. Owners are padded to
    // the ten characters of an entry name.
    const std::vector<record_case> cases = {
        {"no records", {}, {}, {}},
        {"plain records of the derived names", {{0, {"ALPHA", 0}}, {1, {"BETA", 0}}, {6, {"KOVYUF", 0}}}, {}, {}},
        {"a generated name, flag 1", {{5, {"ABC_____._05", 1}}}, {}, {}},
        {"a generated name stored by check-in, flag 0", {{5, {"ABC_____._05", 0}}}, {}, {}},
        {"a record left from another file is ignored", {{0, {"KOVYUF.DIR", 0}}, {2, {"BETA", 0}}}, {}, {}},
        {"a name that is no plain DOS name is ignored", {{2, {"BETABIN.DAT.X", 0}}}, {}, {}},
        {"the purged entry's name is free", {{1, {"BETAGONE", 0}}}, {}, {}},
        {"the directory file", {{6, {"KOVYUF.DIR", 0}}}, {6}, {""}},
        {"a pack's new file, generated flag", {{6, {"KOVYUF.NEW", 1}}}, {6}, {""}},
        {"a replacing check-in's work file", {{1, {"BETA.$$$", 0}}}, {1}, {""}},
        {"another entry's data file", {{1, {"BETABIN", 0}}}, {1}, {"BETABIN   "}},
        {"in another case", {{1, {"BETAbin", 0}}}, {1}, {"BETABIN   "}},
        {"another entry's stored name", {{1, {"BETABINX", 0}}, {2, {"BETABINX", 0}}}, {1, 2}, {"BETABIN   ", "BETA      "}},
        {"the derived name of an entry stored elsewhere is free", {{1, {"BETABIN", 0}}, {2, {"BETABIN_._02", 1}}},
         {}, {}},
        {"two entries of one name, one record each", {{4, {"ABC", 0}}, {5, {"ABC", 0}}}, {}, {}},
        {"the second of one name on the first's file", {{5, {"ABCX", 0}}, {4, {"ABCX", 0}}}, {4, 5},
         {"ABC       ", "ABC       "}},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so no records carry over from the one before.
        test_machine m;
        make_subsystem(m, "work", directory_files(), c.records);
        const dos_file file(dos_open("work\\KOVYUF.DIR", open_mode::read));
        ASSERT_TRUE(file.is_open());
        const auto place = read_directory_place(file.get());
        ASSERT_TRUE(place.has_value());
        const directory_data_names names = read_directory_data_names(file.get(), *place);
        EXPECT_TRUE(names.whole);
        // Seven entries less the purged one. Purged entries own no data file, which is why BETA
        // may be stored as BETAGONE.
        EXPECT_EQ(names.entries.size(), 6u);  // the purged one left out
        const std::vector<damaged_record> damaged = damaged_records(names);
        // The counts must agree before the loop indexes the expected slots and owners.
        ASSERT_EQ(damaged.size(), c.damaged.size());
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            EXPECT_EQ(damaged[i].slot, c.damaged[i]);
            EXPECT_EQ(damaged[i].owner, c.owners[i]);
        }
    }
}

TEST(NameRecords, TheLookupNeverTakesANameOfTheProgramsOwn) {
    test_machine m;
    make_subsystem(m, "work", directory_files(), {{6, {"KOVYUF.DIR", 0}}, {1, {"BETABIN", 0}}});
    const dos_file file(dos_open("work\\KOVYUF.DIR", open_mode::read));
    ASSERT_TRUE(file.is_open());
    const auto place = read_directory_place(file.get());
    ASSERT_TRUE(place.has_value());
    // The lookup takes the name by reference and may replace it with the stored one. Here it
    // succeeds but leaves the derived name, since following the record would lead to the directory
    // file itself.
    std::string kovyuf = "KOVYUF";
    ASSERT_EQ(dos_name_lookup(kovyuf, file.get(), 6, place->name_table_sector()), 0);
    EXPECT_EQ(kovyuf, "KOVYUF");
    const directory_data_names names = read_directory_data_names(file.get(), *place);
    // The last argument is a slot to leave out, here BETABIN's own, so the search answers who else
    // uses the file. The match ignores case.
    const entry_data_name* owner = entry_with_data_file(names, "betabin", 2);
    ASSERT_NE(owner, nullptr);  // BETA's record leads there too
    EXPECT_EQ(owner->slot, 1u);
    // A trailing blank does not matter. With slot 0 left out nobody else uses the file; without
    // that argument the entry itself is found.
    EXPECT_EQ(entry_with_data_file(names, "ALPHA ", 0), nullptr);
    EXPECT_EQ(entry_with_data_file(names, "ALPHA ")->slot, 0u);
}

TEST(NameRecords, HoldingTheDirectoryRefusesItOrLeavesItToTheCaller) {
    test_machine m;
    // Keeps the bytes of the directory file as made, to show at the end that neither call to hold
    // it wrote anything.
    const std::vector<std::uint8_t> before = make_subsystem(m, "work", directory_files(), {{6, {"KOVYUF.$$R", 0}}});
    // The message goes to standard error, where it is kept; the policy is put back after.
    struct batch_output {
        // A member's initializer runs before the constructor body, so this copy is taken before
        // batch is switched on.
        output_policy saved = output;
        batch_output() { output.batch = true; }
        ~batch_output() { output = saved; }
    } const batch;
    output_capture capture;
    // Without a third argument a damaged record refuses the hold, and the message names the entry,
    // the directory and the file the record leads to.
    EXPECT_EQ(kov_hold_directory("work\\", lock_mode::shared), -1);
    EXPECT_EQ(capture.err(),
              "The DOS-name record of KOV file \"KOVYUF    \" in work\\KOVYUF.DIR is damaged: it names KOVYUF.$$R, a "
              "file the program keeps for its own work.\nNothing was changed.\n");
    capture.clear();
    // The caller takes over the damaged records, so the same directory is held without a word.
    EXPECT_EQ(kov_hold_directory("work\\", lock_mode::shared, damaged_names::left_to_caller), 0);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(read_bytes(m.path("work/KOVYUF.DIR")), before);
    // A directory without its file is left to the operation to report.
    std::filesystem::create_directories(m.path("empty"));
    EXPECT_EQ(kov_hold_directory("empty\\", lock_mode::shared), 0);
    EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace kov
