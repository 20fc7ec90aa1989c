// The JSON document of --json: dates, name bytes, VERIFY's statuses without
// its repair dialog, and no half document after a failed walk. Every field of
// whole documents is checked by tests/json/catalog_json_test.py on the real
// program.
#include "volume/catalog_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "subsystem/catalog_dialog.h"
#include "subsystem/pack_verify_fixture.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov {
namespace {

using testing::run;
using testing::run_result;

TEST(CatalogJson, DatesInIso8601OrNone) {
    struct date_case {
        std::array<std::uint8_t, 6> bcd;
        std::string iso;  // empty: null in the document
    };
    const std::vector<date_case> table = {
        {{0x88, 0x06, 0x05, 0x14, 0x07, 0x09}, "1988-06-05T14:07:09"},
        {{0x80, 0x01, 0x01, 0x00, 0x00, 0x00}, "1980-01-01T00:00:00"},
        {{0x79, 0x12, 0x31, 0x23, 0x59, 0x59}, "2079-12-31T23:59:59"},
        {{0x24, 0x02, 0x29, 0x12, 0x00, 0x00}, "2024-02-29T12:00:00"},
        {{0x00, 0x02, 0x29, 0x12, 0x00, 0x00}, "2000-02-29T12:00:00"},  // a leap year of 400
        {{0x23, 0x02, 0x29, 0x12, 0x00, 0x00}, ""},
        {{0x88, 0x00, 0x05, 0x14, 0x07, 0x09}, ""},  // month 0
        {{0x88, 0x13, 0x05, 0x14, 0x07, 0x09}, ""},  // month 13
        {{0x88, 0x04, 0x31, 0x14, 0x07, 0x09}, ""},  // 31 April
        {{0x88, 0x06, 0x00, 0x14, 0x07, 0x09}, ""},  // day 0
        {{0x88, 0x06, 0x05, 0x24, 0x07, 0x09}, ""},  // hour 24
        {{0x88, 0x06, 0x05, 0x14, 0x60, 0x09}, ""},  // minute 60
        {{0x88, 0x06, 0x05, 0x14, 0x07, 0x60}, ""},  // second 60
        {{0x8A, 0x06, 0x05, 0x14, 0x07, 0x09}, ""},  // not a BCD digit
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ""},  // no date at all
    };
    for (const date_case& c : table) {
        EXPECT_EQ(iso_date(c.bcd), c.iso) << c.iso;
    }
}

TEST(CatalogJson, NameBytesAsEscapesAndAsText) {
    const std::string bytes("A\\ \x81\x01\x7F\xFF", 7);
    EXPECT_EQ(escaped_bytes(bytes), "A\\\\ \\x81\\x01\\x7f\\xff");
    // Code page 437: u with diaeresis, the smiling face, the house, a no-break space.
    EXPECT_EQ(cp437_text(bytes), "A\\ \u00FC\u263A\u2302\u00A0");
}

// The catalog's core takes the directory and the document from its request:
// neither the presets nor the machine's --json are looked at.
TEST(CatalogCore, RequestNamesTheDirectoryAndTheDocument) {
    testing::test_machine m;
    testing::fixture_directory d;
    d.entries = {{"GOOD", type_ascii, 1}};
    testing::write_directory_file(m, d, "work");
    output.batch = true;
    console_set_screen(false);
    presets.catalog_path = "ELSEWHERE\\";
    ASSERT_FALSE(output.json);

    output_capture capture;
    EXPECT_EQ(catalog_volume({.directory = "WORK\\", .output = catalog_output::json, .policy = output}), 0);
    EXPECT_EQ(capture.err(), "");
    const nlohmann::json doc = nlohmann::json::parse(capture.out());
    EXPECT_EQ(doc["directory"], "WORK\\");
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["name"]["text"], "GOOD");
}

class CatalogJsonRun : public ::testing::Test {
protected:
    void SetUp() override { output.json = true; }
    testing::test_machine m;
};

TEST_F(CatalogJsonRun, VerifyReportsStatusesAndReadsNoKey) {
    testing::fixture_directory d;
    d.entries = {{"GOOD", type_ascii, 1}, {"OLD", type_purged, 1}, {"GONE", type_bin, 2}, {"EMPTY", type_bdat, 1}};
    const std::vector<std::uint8_t> before = testing::write_directory_file(m, d, "work");
    testing::write_bytes(m.path("work/GOOD"), testing::data_file(1, 7));
    testing::write_bytes(m.path("work/EMPTY"), {});
    // Keys that would purge every entry the dialog offered to repair.
    key_script keys{'P', 'P', 'C'};
    const run_result r = run({"kov", "VERIFY", "work"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(keys.used_up());
    EXPECT_EQ(r.out.find("Your options are"), std::string::npos) << r.out;
    EXPECT_EQ(testing::read_bytes(m.path("work/KOVYUF.DIR")), before);
    EXPECT_TRUE(std::filesystem::exists(m.path("work/EMPTY")));

    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["entries"].size(), 4u);
    const std::vector<std::pair<std::string, nlohmann::json>> statuses = {
        {"GOOD", "ok"}, {"", nullptr}, {"GONE", "missing"}, {"EMPTY", "empty"}};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const nlohmann::json& entry = doc["entries"][i];
        EXPECT_EQ(entry["slot"], i);
        EXPECT_EQ(entry["status"], statuses[i].second) << i;
        if (!statuses[i].first.empty()) { EXPECT_EQ(entry["name"]["text"], statuses[i].first); }
    }
}

TEST_F(CatalogJsonRun, FailedWalkPrintsADocumentThatIsNotClean) {
    testing::fixture_directory d;
    d.entries = {{"GOOD", type_ascii, 1}};
    std::vector<std::uint8_t> file = testing::build_directory_file(d);
    file.resize(3 * 256);  // the directory's second sector is missing
    // No end marker in the first sector: the walk goes on to the second.
    for (std::size_t slot = 1; slot < 8; ++slot) {
        file[2 * 256 + 32 * slot + 10] = 0;
        file[2 * 256 + 32 * slot + 11] = 0;
    }
    testing::write_bytes(m.path("work/GOOD"), testing::data_file(1, 7));
    for (const char* command : {"YUFCAT", "VERIFY"}) {
        testing::write_bytes(m.path("work/KOVYUF.DIR"), file);
        const run_result r = run({"kov", command, "work"});
        const std::string damage =
            "work\\KOVYUF.DIR is 768 bytes long, shorter than its label says: the directory it places at sectors 2 to "
            "3 ends at byte 1024.";
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err, "A read error has occurred.\n" + damage + "\n") << command;
        // No half list of entries: the label, and why the run failed.
        const nlohmann::json document = nlohmann::json::parse(r.out);
        EXPECT_EQ(document["clean"], false) << command;
        EXPECT_EQ(document["error"], "A read error has occurred. " + damage) << command;
        EXPECT_EQ(document["label"]["directory_length"], 2) << command;
        EXPECT_FALSE(document.contains("entries")) << command;
    }
}

TEST_F(CatalogJsonRun, WriteProtectedDiscGivesADocumentWithoutStatuses) {
    const std::filesystem::path medium = m.path("medium");
    std::filesystem::create_directories(medium);
    if (::mount("tmpfs", medium.c_str(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "no read-only medium can be set up here";
    }
    testing::fixture_directory d;
    d.entries = {{"MEMO", type_ascii}, {"NEXT", type_ascii}};
    testing::write_bytes(medium / "KOVYUF.DIR", testing::build_directory_file(d));
    testing::write_bytes(medium / "MEMO", testing::data_file(1, 0));
    const bool remounted = ::mount("tmpfs", medium.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (remounted) {
        // Statuses of only some entries would mislead a script: none at all,
        // and the document says why.
        const run_result r = run({"kov", "VERIFY", "medium"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "The disc is write protected.\n");
        const nlohmann::json document = nlohmann::json::parse(r.out);
        EXPECT_EQ(document["clean"], false);
        EXPECT_EQ(document["error"], "The disc is write protected.");
        EXPECT_FALSE(document.contains("entries"));
    }
    ::umount(medium.c_str());
    ASSERT_TRUE(remounted);
}

}  // namespace
}  // namespace kov
