// Names that lead where they must not, met by the real program: a DOS-name
// record in KOVYUF.DIR that names one of the program's own files or another
// entry's data file, and a check-out destination that is such a name. Each
// is refused with a message, exit 1, and nothing anywhere changed.
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

// Slots of the fixture's directory file after SetUp.
constexpr std::uint32_t slot_kovyuf = 3;  // entry KOVYUF, data file KOVYUF
// Both constants serve twice: as an index into the list of live entries, where SetUp checks the
// names, and as the slot number craft overwrites. The two agree only while no earlier slot is
// free, so a change to the fixture or to the order of the check-ins in SetUp must be followed
// here.
constexpr std::uint32_t slot_beta = 4;    // entry BETA, data file BETA

// One stored name to be forged: the entry in this slot keeps its own KOV name, but its DOS-name
// record then points at the file given here.
struct crafted_record {
    std::uint32_t slot;
    const char* name;
};

// One run of the program and the state it starts from. With both records and removed empty the
// directory is the one SetUp left, which is how the cases with a bad check-out destination begin.
struct refusal_case {
    const char* what;
    std::vector<crafted_record> records;  // written into kov/KOVYUF.DIR before the run
    std::vector<std::string> removed;     // files removed before the run
    std::vector<std::string> args;
    int code;                             // the exit status
    // Searched for anywhere in the error output, not just at its start, so a case may give only
    // the fragment that matters, such as "it names KOVYUF.NEW, ".
    std::string message;                  // a part of the standard error stream
};

// Entry names appear padded with blanks to ten characters, so KOVYUF is followed by four and BETA
// by six. The closing newline belongs to the text: with unchanged appended, the two lines must
// follow each other directly.
const std::string kovyuf_damaged =
    "The DOS-name record of KOV file \"KOVYUF    \" in kov\\KOVYUF.DIR is damaged: it names KOVYUF.DIR, "
    "a file the program keeps for its own work.\n";
// The message names the entry with the bad record, BETA, and also the rightful owner, BETABIN. The
// same text is therefore expected whichever of the two a command asks for.
const std::string beta_damaged =
    "The DOS-name record of KOV file \"BETA      \" in kov\\KOVYUF.DIR is damaged: it names BETABIN, "
    "the data file of KOV file \"BETABIN   \".\n";
// Kept apart because the VERIFY cases expect the damage message alone, while the refused
// operations add this line to it.
const std::string unchanged = "Nothing was changed.\n";

class FaultStoredNames : public ::testing::Test {
protected:
    // Adds two entries whose data files have harmless names close to the refused ones: KOVYUF
    // beside KOVYUF.DIR, and BETA beside BETABIN. The tests then either forge the records of these
    // two or show that they are accepted as they stand.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        fs::create_directories(m.path("dst"));
        write_bytes(m.path("kovyuf"), tagged_bytes(7, 4));  // a new KOVYUF for a replacing check-in
        // These check-ins run inside the test process, so their output is caught here; the cases
        // themselves go through run_kov. The argument list starts with the program's name, which
        // run_kov does not take.
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "alpha.bin", "kov", "/B", "/NKOVYUF", "/Q"}), 0) << capture.err();
        ASSERT_EQ(run_command_line({"kov", "CI", "gamma.bin", "kov", "/B", "/NBETA", "/Q"}), 0) << capture.err();
        ASSERT_EQ(capture.err(), "");
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        // Three entries of the fixture and the two just checked in. Since the slot constants
        // depend on this layout, a mismatch stops the test before craft could forge the wrong
        // record.
        ASSERT_EQ(entries->size(), 5u);
        ASSERT_EQ(entries->at(slot_kovyuf).name, "KOVYUF    ");
        ASSERT_EQ(entries->at(slot_beta).name, "BETA      ");
    }
    // Puts the given names into KOVYUF.DIR behind the program's back. With no records the same
    // bytes are written again, so such a case still starts from a sound directory.
    void craft(const std::vector<crafted_record>& records) {
        const fs::path file = m.path("kov/KOVYUF.DIR");
        auto bytes = read_bytes(file);
        for (const crafted_record& r : records) { testing::image_view(bytes).put_record(r.slot, r.name, 0); }
        // The directory file is read-only between runs, so it has to be made writable before the
        // test can write it.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        write_bytes(file, bytes);
        // The write permission goes again for owner, group and others, so that the program meets
        // the file in its usual read-only state and the snapshot taken before the run records that
        // state.
        fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    testing::test_machine m;
};

// Each case is judged by its message and by a comparison of the whole test root, since a refusal
// that came too late could print the right words and still have moved or deleted a file.
TEST_F(FaultStoredNames, RecordsAndDestinationsThatReachAnotherFileAreRefused) {
    // In the first case slot 3 is made to name KOVYUF.DIR, so checking out KOVYUF would move the
    // directory file itself to out. The run must instead exit 1 with kovyuf_damaged followed by
    // unchanged. The other cases vary the command, the reserved name, its letter case or the
    // destination.
    const std::vector<refusal_case> cases = {
        // A record naming KOVYUF.DIR itself stops every operation on the directory.
        {"check-out moving the directory file out", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1,
         kovyuf_damaged + unchanged},
        {"replacing check-in over the directory file", {{slot_kovyuf, "KOVYUF.DIR"}}, {},
         {"CI", "kovyuf", "kov", "/B", "/R"}, 1, kovyuf_damaged + unchanged},
        {"check-out of a sound entry beside it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"CO", "kov", "ALPHABIN", "out"}, 1,
         kovyuf_damaged + unchanged},
        {"copy from it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"D2D", "kov", "dst"}, 1, kovyuf_damaged + unchanged},
        {"copy into it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"D2D", "one", "kov"}, 1, kovyuf_damaged + unchanged},
        {"disc copied into it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"--drive", "A=disc.imd", "Y2D", "A:", "kov"}, 1,
         kovyuf_damaged + unchanged},
        {"copy from it to a disc", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"--drive", "A=disc.imd", "D2Y", "kov", "A:"}, 1,
         kovyuf_damaged + unchanged},
        {"pack", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"PACK", "kov"}, 1, kovyuf_damaged + unchanged},
        {"verify reports it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"VERIFY", "kov"}, 1, kovyuf_damaged},
        {"verify's document reports it", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"VERIFY", "kov", "--json"}, 1,
         kovyuf_damaged},
        {"verify's status", {{slot_kovyuf, "KOVYUF.DIR"}}, {}, {"VERIFY", "kov", "--status"}, 1, kovyuf_damaged},
        // Every name the program makes for its work, in any case.
        {"record KOVYUF.NEW", {{slot_kovyuf, "KOVYUF.NEW"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1, "it names KOVYUF.NEW, "},
        {"record KOVYUF.OLD", {{slot_kovyuf, "KOVYUF.OLD"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1, "it names KOVYUF.OLD, "},
        {"record KOVYUF.$$R", {{slot_kovyuf, "KOVYUF.$$R"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1, "it names KOVYUF.$$R, "},
        {"record KOVYUF.RN$", {{slot_kovyuf, "KOVYUF.RN$"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1, "it names KOVYUF.RN$, "},
        {"record KOVYUF.REN", {{slot_kovyuf, "KOVYUF.REN"}}, {}, {"PACK", "kov"}, 1, "it names KOVYUF.REN, "},
        {"record KOVYUF.$$$", {{slot_kovyuf, "KOVYUF.$$$"}}, {}, {"PACK", "kov"}, 1, "it names KOVYUF.$$$, "},
        {"record KOVYUF.dir", {{slot_kovyuf, "KOVYUF.dir"}}, {}, {"CO", "kov", "KOVYUF", "out"}, 1, "it names KOVYUF.dir, "},
        {"record of a replacing check-in's work file", {{slot_beta, "BETA.$$$"}}, {}, {"CO", "kov", "BETA", "out"}, 1,
         "it names BETA.$$$, a file the program keeps for its own work.\n"},
        {"record of a replacing check-in's old file", {{slot_beta, "BETA.$$O"}}, {}, {"CO", "kov", "BETA", "out"}, 1,
         "it names BETA.$$O, a file the program keeps for its own work.\n"},
        // A record naming another entry's data file.
        {"check-out deleting another entry's data", {{slot_beta, "BETABIN"}}, {}, {"CO", "kov", "BETA", "out"}, 1,
         beta_damaged + unchanged},
        {"the other entry's own check-out", {{slot_beta, "BETABIN"}}, {}, {"CO", "kov", "BETABIN", "out"}, 1,
         beta_damaged + unchanged},
        {"verify of two entries on one file", {{slot_beta, "BETABIN"}}, {}, {"VERIFY", "kov"}, 1, beta_damaged},
        {"pack of two entries on one file", {{slot_beta, "BETABIN"}}, {}, {"PACK", "kov"}, 1,
         beta_damaged + unchanged},
        {"its case does not hide it", {{slot_beta, "BETAbin"}}, {}, {"D2D", "kov", "dst"}, 1, "it names BETAbin, the data file of KOV file \"BETABIN   \".\n"},
        // A check-out never lands on such a name in a KOV directory.
        {"check-out to KOVYUF.NEW", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.NEW"}, 1,
         "Cannot create kov\\KOVYUF.NEW.\nThe program keeps that name for its own work in the KOV directory kov\\. "
         "Nothing was changed.\n"},
        {"check-out to KOVYUF.$$R", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.$$R"}, 1, "Cannot create kov\\KOVYUF.$$R.\n"},
        {"check-out to KOVYUF.RN$", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.RN$"}, 1, "Cannot create kov\\KOVYUF.RN$.\n"},
        {"check-out to KOVYUF.OLD", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.OLD"}, 1, "Cannot create kov\\KOVYUF.OLD.\n"},
        {"check-out to KOVYUF.REN", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.REN"}, 1, "Cannot create kov\\KOVYUF.REN.\n"},
        {"check-out to KOVYUF.DIR kept", {}, {}, {"CO", "kov", "ALPHABIN", "kov/KOVYUF.DIR", "/S"}, 1,
         "Cannot create kov\\KOVYUF.DIR.\nThe program keeps that name"},
        {"check-out to kovyuf.new", {}, {}, {"CO", "kov", "ALPHABIN", "kov/kovyuf.new"}, 1, "Cannot create kov\\kovyuf.new.\n"},
        {"check-out to a work file", {}, {}, {"CO", "kov", "ALPHABIN", "kov/BETABIN.$$$"}, 1, "Cannot create kov\\BETABIN.$$$.\n"},
        {"check-out to another KOV directory's work name", {}, {}, {"CO", "kov", "ALPHABIN", "one/KOVYUF.NEW", "/S"}, 1,
         "Cannot create one/KOVYUF.NEW.\nThe program keeps that name for its own work in the KOV directory one/. "},
        {"check-out renamed onto another entry's data", {}, {}, {"CO", "kov", "ALPHABIN", "kov/BETABIN"}, 1,
         "Cannot create kov\\BETABIN.\nIt is the data file of KOV file \"BETABIN   \". Nothing was changed.\n"},
        {"check-out copied onto another entry's data", {}, {}, {"CO", "kov", "ALPHABIN", "kov/BETABIN", "/S"}, 1,
         "Cannot create kov\\BETABIN.\nIt is the data file of KOV file \"BETABIN   \". Nothing was changed.\n"},
        {"check-out onto another entry's missing data file", {}, {"kov/GAMMABIN"}, {"CO", "kov", "ALPHABIN", "kov/GAMMABIN"}, 1,
         "Cannot create kov\\GAMMABIN.\nIt is the data file of KOV file \"GAMMABIN  \". Nothing was changed.\n"},
    };
    // Taken once, after SetUp and before any forging, so that every case can start from the same
    // sound directory.
    const saved_copy fixture(m, m.path("kov"));
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the forged record or removed file of the case before; without it the damage would
        // carry over, and a later case could be refused for the wrong reason.
        fixture.put_back(m.path("kov"));
        craft(c.records);
        for (const std::string& name : c.removed) { fs::remove(m.path(name)); }
        // Must come after craft and the removals, or the test's own preparations would count as
        // changes made by the program. It covers the whole root, so a stray file in dst, one or
        // beside the disc image is noticed too.
        const tree before = snapshot(m.root());
        const run_result r = run_kov(m, c.args);
        // A hang or a crash is told apart from an orderly refusal, which has to end by itself with
        // the expected exit status.
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const tree after = snapshot(m.root());
        // Comparing the names first shows which file appeared or vanished; the full comparison
        // below also catches a file altered under an unchanged name.
        EXPECT_EQ(names_of(after), names_of(before));
        EXPECT_TRUE(after == before) << "a file of " << names_of(after) << "changed";
    }
}

// The records the program writes itself lead where they always did: a
// generated name in every slot of a copy, a plain record of a check-in.
TEST_F(FaultStoredNames, RecordsTheProgramWritesAreAccepted) {
    // The steps build on one another and nothing is restored between them. The copy to dst
    // precedes the check-out because a check-out without /S takes the file out of kov, and dst
    // would then lack GAMMABIN.
    const std::vector<std::vector<std::string>> steps = {
        {"D2D", "one", "kov", "/Q"},                         // GAMMABIN is taken: a generated name
        {"--drive", "A=disc.imd", "Y2D", "A:", "kov", "/Q"},  // all three taken
        {"CI", "beta.bin", "kov", "/B", "/NBETABIN", "/R", "/Q"},
        {"VERIFY", "kov", "/Q"},
        {"PACK", "kov", "/Q"},
        {"VERIFY", "kov", "/Q"},
        {"D2D", "kov", "dst", "/Q"},
        {"CO", "kov", "GAMMABIN", "out.bin"},
        {"VERIFY", "dst", "/Q"},
    };
    for (const std::vector<std::string>& args : steps) {
        const run_result r = run_kov(m, args);
        EXPECT_EQ(r.code, 0) << args.at(0) << " " << args.at(1) << ": " << r.err;
        // Looked for even when the exit status is 0, so a false report of damage that did not fail
        // the run is still caught.
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    }
    const auto bytes = read_bytes(m.path("kov/KOVYUF.DIR"));
    const testing::image_reader view(bytes);
    bool generated = false;
    // Flag 1 marks a generated name. One such slot among the first twelve is enough; it proves
    // that the copies really met taken names, without which the steps above would say nothing
    // about generated records.
    for (std::uint32_t slot = 0; slot < 12; ++slot) { generated = generated || view.record_flag(slot) == 1; }
    EXPECT_TRUE(generated) << "no generated name was stored";
    // After seven steps of copying, replacing and packing, the file checked out must still hold
    // the bytes the fixture gave its file number 2, GAMMABIN.
    EXPECT_EQ(read_bytes(m.path("kov/out.bin")), tagged_bytes(2, fixture_sectors[2]));  // a bare name: its own directory
}

}  // namespace
}  // namespace kov::faults
