// The listing core reads its volume only through the source it is handed,
// and asks only through its next-page answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "ui/output_record.h"
#include "volume/catalog.h"
#include "volume/volume_source.h"

namespace kov {
namespace {

// A volume held in memory: sectors that are not there, or named bad, fail
// to read; DOS names are whatever the test stores.
class memory_source final : public volume_source {
public:
    // The source owns its bytes. A test that edits its own vector afterwards has to build a new
    // source to see the change.
    explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read_sector(std::uint32_t sector, std::span<std::uint8_t, 256> buffer) const override {
        ++reads;
        // The sector is widened before 1 is added, so with a 64-bit size_t the highest sector
        // number cannot wrap to 0. With 512 bytes, sector 1 ends at 512 and is read, while sector
        // 2 would end at 768 and fails. A failed read leaves the buffer as it was, but is counted.
        if (bad.contains(sector) || (std::size_t{sector} + 1) * 256 > bytes_.size()) { return false; }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(sector) * 256, 256, buffer.begin());
        return true;
    }
    std::optional<std::string> dos_name(const yuf_dir_entry& /*entry*/, std::uint32_t slot,
                                        std::uint32_t /*table_sector*/) const override {
        if (const auto name = names.find(slot); name != names.end()) { return name->second; }
        // A slot without a stored name counts as an unreadable record, which makes the listing
        // fail. Tests that expect success must therefore name each slot they fill.
        return std::nullopt;
    }
    name_record_state name_record(std::uint32_t, std::uint32_t, std::span<std::uint8_t, 16>) const override {
        return name_record_state::past_end;
    }
    std::string damage() const override { return "the memory volume is damaged\n"; }

    // Sectors that fail although the image holds them.
    std::set<std::uint32_t> bad;
    std::map<std::uint32_t, std::string> names;
    // Mutable because read_sector is const in the interface.
    mutable int reads = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

// A volume of one directory sector whose first `count` slots hold data entries.
memory_source volume_of(int count) {
    // Three directory sectors of eight 32-byte slots take at most 24 entries, the largest count
    // used here. With the label, the spare sector and one tail sector the image has 6 sectors.
    std::vector<std::uint8_t> bytes = testing::volume_image({.volume_name = "MEMORY", .dir_length = 3}, 1);
    const testing::image_view view(bytes);
    for (int i = 0; i < count; ++i) {
        // Starts from sector 10 on lie beyond the image. That does no harm, since a data entry is
        // listed without reading its contents.
        view.put_entry(static_cast<std::uint32_t>(i),
                       testing::image_entry("F" + std::to_string(i), type_data, 10 + static_cast<std::uint32_t>(i), 1));
    }
    return memory_source(bytes);
}

// A machine whose listing lines and messages go to the standard streams,
// as on the command line.
struct command_line_machine {
    // The member is constructed before this body runs, so these settings are made on top of the
    // new machine's state and not before it.
    command_line_machine() {
        output.batch = true;
        console_set_screen(false);
    }
    testing::test_machine machine;
};

catalog_request directory_request(const memory_source& volume) {
    catalog_request request;
    request.source = catalog_source::directory;
    request.directory = "WORK\\";
    request.policy.batch = true;
    // Only the address is kept, so the volume must outlive the request. next_page stays unset,
    // which turns paging off unless a test sets it.
    request.volume = &volume;
    return request;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) { ++n; }
    return n;
}

TEST(CatalogSource, DosNamesComeFromTheSource) {
    const command_line_machine machine;
    memory_source volume = volume_of(2);
    volume.names = {{0, "FIRST.DAT"}, {1, "SECOND"}};
    const output_capture capture;
    EXPECT_EQ(catalog_list(directory_request(volume)), 0);
    EXPECT_NE(capture.out().find("F0            Data         1      256      10  FIRST.DAT"), std::string::npos)
        << capture.out();
    EXPECT_NE(capture.out().find("F1            Data         1      256      11  SECOND"), std::string::npos);
    EXPECT_GT(volume.reads, 1);
}

TEST(CatalogSource, ANameTheSourceCannotReadFailsWithItsDamage) {
    const command_line_machine machine;
    memory_source volume = volume_of(2);
    volume.names = {{0, "FIRST.DAT"}};  // slot 1's record cannot be read
    const output_capture capture;
    EXPECT_EQ(catalog_list(directory_request(volume)), -1);
    EXPECT_EQ(capture.err(), "A read error has occurred.\nthe memory volume is damaged\n");
}

TEST(CatalogSource, AnUnreadableDirectorySectorFailsWithItsDamage) {
    const command_line_machine machine;
    memory_source volume = volume_of(2);
    // Sector 0 is the label and sector 1 the spare one.
    volume.bad = {2};  // the first directory sector
    const output_capture capture;
    EXPECT_EQ(catalog_list(directory_request(volume)), -1);
    EXPECT_EQ(capture.err(), "A read error has occurred.\nthe memory volume is damaged\n");
}

// A disc's BDAT record count comes from the sector where the entry starts;
// one that claims to start at the label cannot be counted.
TEST(CatalogSource, DiscBdatCountIsReadFromTheEntrysFirstSector) {
    const command_line_machine machine;
    std::vector<std::uint8_t> bytes = testing::volume_image({.volume_name = "MEMORY", .dir_length = 3}, 8);
    const testing::image_view view(bytes);
    // The last two bytes hold half the record size, high byte first: 0x0040 is 64, listed as 128
    // bytes. The records start one sector after the header, so an entry at 6 is listed with
    // address 7.
    view.put_entry(0, testing::image_entry("COUNTED", type_bdat, 6, 2, {0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', 0, 0x40}));
    testing::store_be32(&bytes[6 * 256 + 8], 4321);
    memory_source volume(bytes);
    catalog_request request = directory_request(volume);
    request.source = catalog_source::disc;
    {
        // The block ends this capture before the second one starts.
        const output_capture capture;
        EXPECT_EQ(catalog_list(request), 0);
        EXPECT_NE(capture.out().find("COUNTED       BDAT      4321      128       7"), std::string::npos)
            << capture.out();
    }
    // The view changes the test's vector, not the copy inside the first source, hence the second
    // source below.
    view.put_entry(0, testing::image_entry("AT LABEL", type_bdat, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', 0, 0x40}));
    memory_source damaged(bytes);
    request.volume = &damaged;
    const output_capture capture;
    EXPECT_EQ(catalog_list(request), -1);
    // Finding the text at position 0 is a prefix test; the damage lines after it are left open.
    EXPECT_EQ(capture.err().rfind("A read error has occurred.\n", 0), 0u) << capture.err();
}

struct paging_case {
    int entries;
    bool go_on;          // the answer at each full page
    int asked;           // how often it is asked
    int headers;         // column headers printed
    int listed;          // entry lines printed
};

class CatalogSourcePaging : public ::testing::TestWithParam<paging_case> {};

TEST_P(CatalogSourcePaging, AsksOnlyThroughItsAnswer) {
    const paging_case c = GetParam();
    const command_line_machine machine;
    memory_source volume = volume_of(c.entries);
    // Without a name for each slot the listing would stop with a read error before paging could be
    // seen.
    for (int i = 0; i < c.entries; ++i) { volume.names[static_cast<std::uint32_t>(i)] = "N" + std::to_string(i); }
    catalog_request request = directory_request(volume);
    int asked = 0;
    request.next_page = [&] {
        ++asked;
        return c.go_on;
    };
    const output_capture capture;
    // A refusal at the page end is a normal end of the listing, so the result is 0 in that case
    // too.
    EXPECT_EQ(catalog_list(request), 0);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(count_of(capture.out(), "FILE NAME PRO TYPE"), c.headers);
    EXPECT_EQ(count_of(capture.out(), " Data "), c.listed);
}

// A page holds 16 entries, and the question comes only when another entry is waiting: 16 entries
// ask nothing, 17 ask once. A yes prints a second header and the rest; a no leaves the 16 lines
// already printed.
INSTANTIATE_TEST_SUITE_P(Pages, CatalogSourcePaging,
                         ::testing::Values(paging_case{16, true, 0, 1, 16}, paging_case{17, true, 1, 2, 17},
                                           paging_case{17, false, 1, 1, 16}, paging_case{24, true, 1, 2, 24}));

TEST(CatalogSource, WithoutAnAnswerTheListingIsNotPaged) {
    const command_line_machine machine;
    memory_source volume = volume_of(24);
    for (int i = 0; i < 24; ++i) { volume.names[static_cast<std::uint32_t>(i)] = "N" + std::to_string(i); }
    const output_capture capture;
    EXPECT_EQ(catalog_list(directory_request(volume)), 0);
    EXPECT_EQ(count_of(capture.out(), "FILE NAME PRO TYPE"), 1);
    EXPECT_EQ(count_of(capture.out(), " Data "), 24);
}

}  // namespace
}  // namespace kov
