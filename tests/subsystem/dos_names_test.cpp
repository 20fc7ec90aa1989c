// DOS naming of KOV files: derived names, generated names, the name table.
#include "subsystem/dos_names.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/dos/injected_faults.h"
#include "support/test_machine.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::test_machine;

// Follows a file name from its 10-character KOV form to a DOS name: dos_base_name derives it,
// dos_unique_name adds the slot number to make a distinct one, and is_plain_dos_name decides what
// may be used as a file name. The fixture then works on a real file, where a 16-byte record per
// slot holds the stored name. A lookup starts from the derived name and replaces it only when the
// slot's record fits it, so derivation, generation and storage have to agree on the same form.
struct base_case {
    std::string kov_name;
    std::string dos_name;
};

// The first 8 characters become the base and the last 2 the extension, with trailing blanks
// dropped. In "abcdefgh x" the blank at position 8 is an inner one, so it turns into "_" and the
// extension is "_X". A dot in the KOV name is mapped to "_" and does not start an extension.
TEST(DosNameBase, DerivesDosNamesFromKovNames) {
    const std::vector<base_case> cases = {
        {"ABCDEFGHIJ", "ABCDEFGH.IJ"},
        {"MY FILE   ", "MY_FILE"},
        {"abcdefgh x", "ABCDEFGH._X"},
        {"          ", "_"},
        {"abc.d     ", "ABC_D"},
        {"A*B?C:D   ", "A_B_C_D"},
        {"ABCDEFGHI ", "ABCDEFGH.I"},
        {std::string("\xC1\xE2") + "        ", "AB"},  // only the low 7 bits count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos_base_name(c.kov_name), c.dos_name) << "KOV name '" << c.kov_name << "'";
    }
}

TEST(DosNameMap, MapsEveryCharacterClass) {
    EXPECT_EQ(dos_char_map[0x00], '_');
    EXPECT_EQ(dos_char_map[' '], '_');
    EXPECT_EQ(dos_char_map[0x7F], '_');
    for (const char c : std::string("\"*+,./:;<=>?[\\]|")) {
        EXPECT_EQ(dos_char_map[static_cast<std::size_t>(c)], '_') << c;
    }
    EXPECT_EQ(dos_char_map['q'], 'Q');
    for (const char c : std::string("!#$%&'()-09@AZ^_`{}~")) {
        EXPECT_EQ(dos_char_map[static_cast<std::size_t>(c)], c) << c;
    }
}

struct unique_case {
    std::string base;
    std::uint32_t slot;
    std::string name;
};

// The base is filled with "_" to 8 characters and the extension to 3, then the slot in hexadecimal
// overwrites the end of the extension. Slot 26 is 1A, so "IJ_" becomes "I1A"; slot 300 is 12C and
// takes all three places.
TEST(DosNameUnique, BuildsGeneratedNamesWithTheSlot) {
    const std::vector<unique_case> cases = {
        {"ABC", 5, "ABC_____._05"},
        {"ABCDEFGH", 200, "ABCDEFGH._C8"},
        {"ABCDEFGH.IJ", 26, "ABCDEFGH.I1A"},
        {"ABC", 300, "ABC_____.12C"},
        {"_", 4095, "________.FFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos_unique_name(c.base, c.slot), c.name) << c.base << " slot " << c.slot;
        const generated_dos_name generated = dos_generate_name(c.base, c.slot);
        EXPECT_EQ(generated.name, c.name);
        EXPECT_EQ(record_name(generated.record), c.name);
        // A generated name has 12 characters, in bytes 0 to 11, so this zero directly follows it.
        EXPECT_EQ(generated.record[12], 0);
        EXPECT_EQ(generated.record[14], 0);
        // Byte 15 is the flag that marks a generated name; records written for other names carry 0
        // there.
        EXPECT_EQ(generated.record[15], 1);
    }
}

// 4096 is 1000 in hexadecimal, four digits for an extension of three. Callers get an empty name
// and a default record, not a shortened number that could equal another slot's.
TEST(DosNameUnique, HasNoNameFromSlot4096) {
    EXPECT_EQ(dos_unique_name("ABC", 4096), "");
    EXPECT_EQ(dos_generate_name("ABC", 4096).record, dos_name_record{});
    EXPECT_EQ(dos_unique_name("ABC", 70000), "");
}

// At most 8 characters, then optionally one dot and up to 3 more. An empty extension as in "X."
// passes, an empty base as in ".TXT" does not, and path separators, colons and control characters
// are refused.
TEST(DosNamePlain, AcceptsOnlyPlainDosFileNames) {
    for (const char* good : {"A", "MEMO.TXT", "ABCDEFGH.IJK", "ABC_____._05", "X.", "#1.$"}) {
        EXPECT_TRUE(is_plain_dos_name(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "..\\EVIL", "A\\B", "C:X", "A/B", "ABCDEFGHI", "A.B.C",
                            ".TXT", "ABC.DEFG", "ABCDEFGH.IJKL", "AB\tC", "A\x7F"}) {
        EXPECT_FALSE(is_plain_dos_name(bad)) << bad;
    }
}

TEST(DosNameReserved, KnowsTheNamesOfTheProgramsOwnFiles) {
    for (const char* own : {"KOVYUF.DIR", "KOVYUF.NEW", "KOVYUF.OLD", "KOVYUF.REN", "KOVYUF.RN$", "KOVYUF.$$R",
                            "KOVYUF.$$$", "kovyuf.dir", "KOVYUF.D ", "MEMO.$$$", "MEMO.$$O", "abcdefgh.$$o"}) {
        EXPECT_TRUE(is_reserved_dos_name(own)) << own;
    }
    for (const char* other : {"KOVYUF", "KOVYUF_D.IR", "KOVYUFX.DIR", "MEMO.$$", "MEMO.$$X", "MEMO$$$", "ABC_____._05"}) {
        EXPECT_FALSE(is_reserved_dos_name(other)) << other;
    }
}

// No name the program derives or generates for a KOV file is one it keeps
// for itself, so a record it wrote is never taken for a damaged one.
TEST(DosNameReserved, NoDerivedOrGeneratedNameIsReserved) {
    const std::vector<std::string> kov_names = {"KOVYUF    ", "KOVYUF.DIR", "KOVYUF DIR", "ABCDEFGH$$", "MEMO.$$$  ",
                                                "$$$$$$$$$$", "KOVYUF$$$O", "ABCDEFGHIJ", "A         ", "          "};
    for (const std::string& kov_name : kov_names) {
        const std::string base = dos_base_name(kov_name);
        EXPECT_FALSE(is_reserved_dos_name(base)) << base;
        for (std::uint32_t slot = 0; slot < 4096; ++slot) {
            const std::string generated = dos_unique_name(base, slot);
            ASSERT_FALSE(is_reserved_dos_name(generated)) << generated;
        }
    }
}

// A name table of four records after a one-sector "directory" at sector 1.
class DosNameTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::uint8_t> bytes(3 * 256, 0);
        auto put = [&](int slot, const std::string& name, std::uint8_t flag) {
            // The table starts at sector 2, so slot 3 has its record at 512 + 48 = 560; the flag
            // is the record's last byte.
            const std::size_t at = 2 * 256 + 16 * static_cast<std::size_t>(slot);
            std::copy(name.begin(), name.end(), bytes.begin() + static_cast<long>(at));
            bytes[at + 15] = flag;
        };
        put(0, "MEMO.TX1", 0);
        put(1, "OTHER.DAT", 0);
        // slot 2 all zero
        put(3, "..\\..\\ETC", 0);
        testing::write_bytes(machine_.path("NAMES.BIN"), bytes);
        file_ = dos_file(dos_open("NAMES.BIN", open_mode::read_write));
        // A fatal failure in SetUp keeps the test body from running on a file that is not open.
        ASSERT_TRUE(file_.is_open());
    }
    // Declared before file_, so that the file is closed before the machine it lives on goes away.
    test_machine machine_;
    dos_file file_;
};

TEST_F(DosNameTable, LookupTakesAMatchingRecordOnly) {
    struct lookup_case {
        std::uint32_t slot;
        std::string derived;
        std::string result;
    };
    const std::vector<lookup_case> cases = {
        {0, "MEMO.TX", "MEMO.TX1"},     // matches: the stored name replaces it
        {1, "MEMO.TX", "MEMO.TX"},      // left over from another file
        {2, "MEMO.TX", "MEMO.TX"},      // no name stored
        {3, "..", ".."},                // unsafe record never used
        {3, "..\\..\\E", "..\\..\\E"},
    };
    // One record at a time, and through a view that reads the table's sector once.
    dos_name_table_view view;
    for (const auto& c : cases) {
        std::string name = c.derived;
        // The result 0 says that the record could be read, not that it matched: slots 1 to 3
        // return 0 too and leave the name alone.
        EXPECT_EQ(dos_name_lookup(name, file_.get(), c.slot, 2), 0) << "slot " << c.slot;
        EXPECT_EQ(name, c.result) << "slot " << c.slot;
        std::string viewed = c.derived;
        EXPECT_EQ(dos_name_lookup(viewed, file_.get(), c.slot, 2, view), 0) << "slot " << c.slot;
        EXPECT_EQ(viewed, c.result) << "slot " << c.slot << " through the view";
    }
}

TEST_F(DosNameTable, LookupPastTheFileKeepsTheName) {
    // A table that ends before the slot's record stores no name for it.
    for (const std::uint32_t slot : {16u, 17u, 40u}) {  // records from byte 768 on: the file ends there
        std::string name = "MEMO.TX";
        EXPECT_EQ(dos_name_lookup(name, file_.get(), slot, 2), 0) << "slot " << slot;
        EXPECT_EQ(name, "MEMO.TX");
        dos_name_table_view view;
        EXPECT_EQ(dos_name_lookup(name, file_.get(), slot, 2, view), 0) << "slot " << slot;
        EXPECT_EQ(name, "MEMO.TX");
    }
}

TEST_F(DosNameTable, LookupThatCannotReadTheRecordFails) {
    // A read error is not "no name stored": the record may hold the name the
    // file has. Budgets: the first read fails, or the table's sector fails
    // after some of the file was read (the records before it were fine).
    injected_error_guard guard;
    for (const long budget : {0L, 512L}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        file_.close();
        inject_read_error(machine_.path("NAMES.BIN").string(), budget);
        file_ = dos_file(dos_open("NAMES.BIN", open_mode::read));
        ASSERT_TRUE(file_.is_open());
        std::array<std::uint8_t, 512> before{};
        if (budget > 0) { ASSERT_EQ(dos_read(file_.get(), before), 512); }
        std::string name = "MEMO.TX";
        EXPECT_EQ(dos_name_lookup(name, file_.get(), 0, 2), -1);
        EXPECT_EQ(name, "MEMO.TX");
        dos_name_table_view view;
        EXPECT_EQ(dos_name_lookup(name, file_.get(), 0, 2, view), -1);
        EXPECT_EQ(name, "MEMO.TX");
        // A failed read is not kept as the sector's contents: asked again
        // once the file reads, the view reads the sector afresh.
        clear_injected_errors();
        EXPECT_EQ(dos_name_lookup(name, file_.get(), 0, 2, view), 0);
        EXPECT_EQ(name, "MEMO.TX1");
    }
}

TEST_F(DosNameTable, LookupThroughAViewReadsOnlyWholeRecords) {
    // The table ends 8 bytes into slot 1's record: slot 0 is found, slot 1
    // fails as a short read does, whichever is asked first.
    file_.close();
    auto bytes = testing::read_bytes(machine_.path("NAMES.BIN"));
    // 536 bytes: slot 0's record ends at 528, slot 1's would need 544.
    bytes.resize(2 * 256 + 24);
    testing::write_bytes(machine_.path("NAMES.BIN"), bytes);
    file_ = dos_file(dos_open("NAMES.BIN", open_mode::read));
    ASSERT_TRUE(file_.is_open());
    for (const std::uint32_t first : {0u, 1u}) {
        dos_name_table_view view;
        // 1 - first is the other slot, so the pairs are 0, 1 and 1, 0. The view is new for each
        // pair, which makes the first lookup the one that loads the sector.
        for (const std::uint32_t slot : {first, 1 - first}) {
            std::string name = "MEMO.TX";
            std::string single = name;
            // The lookup without a view is the reference; the view has to give the same result and
            // the same name.
            const int expected = dos_name_lookup(single, file_.get(), slot, 2);
            EXPECT_EQ(expected, slot == 0 ? 0 : -1) << "slot " << slot;
            EXPECT_EQ(dos_name_lookup(name, file_.get(), slot, 2, view), expected) << "slot " << slot;
            EXPECT_EQ(name, single) << "slot " << slot;
        }
    }
}

TEST_F(DosNameTable, WriteStoresPlainGeneratedAndClearedRecords) {
    ASSERT_EQ(dos_name_write(file_.get(), "NEW.DAT", 1, 2, 0), 0);
    const generated_dos_name memo = dos_generate_name("MEMO.TX", 2);
    // The dot at position 4 does not count as a separator here: "MEMO.TX" is filled to "MEMO.TX_"
    // before the extension is added.
    ASSERT_EQ(memo.name, "MEMO.TX_._02");
    ASSERT_EQ(dos_name_write(file_.get(), memo.record, 2, 2), 0);
    // An empty name clears the whole record, "MEMO.TX1" included, and the flag of 1 passed with it
    // is not stored.
    ASSERT_EQ(dos_name_write(file_.get(), "", 0, 2, 1), 0);
    file_.close();

    const auto bytes = testing::read_bytes(machine_.path("NAMES.BIN"));
    // Records are replaced in place, so the file keeps its three sectors.
    ASSERT_EQ(bytes.size(), 3u * 256);
    auto record = [&](int slot) {
        const auto at = bytes.begin() + 2 * 256 + 16 * slot;
        return std::vector<std::uint8_t>(at, at + 16);
    };
    auto expected = [](const std::string& name, std::uint8_t flag) {
        std::vector<std::uint8_t> r(16, 0);
        std::copy(name.begin(), name.end(), r.begin());
        r[15] = flag;
        return r;
    };
    EXPECT_EQ(record(0), expected("", 0));
    EXPECT_EQ(record(1), expected("NEW.DAT", 0));
    EXPECT_EQ(record(2), expected("MEMO.TX_._02", 1));
}

TEST_F(DosNameTable, LookupFindsGeneratedNamesOfHighSlots) {
    // From slot 256 the generated form replaces position 9 of a long name.
    const generated_dos_name generated = dos_generate_name("ABCDEFGH.IJ", 300);
    ASSERT_EQ(generated.name, "ABCDEFGH.12C");
    // With the table at sector 0 the record lies at 300 * 16 = 4800, past the 768 bytes of the
    // file, so the store extends it.
    ASSERT_EQ(dos_name_store(generated.record, file_.get(), 300, 0), 0);
    std::string name = "ABCDEFGH.IJ";
    EXPECT_EQ(dos_name_lookup(name, file_.get(), 300, 0), 0);
    EXPECT_EQ(name, generated.name);
}

}  // namespace
}  // namespace kov
