// The order in which a check-in writes a disc that has no save at the end
// (a floppy device): the file's sectors, then the directory sectors, the one
// past the end marker before the entry's and the entry's before a purged
// one's; a file that cannot be written leaves the directory as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/check_in_disc.h"
#include "platform/media/bios_disk.h"
#include "platform/screen/console.h"
#include "support/command_run.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"
#include "ui/output_record.h"
#include "volume/yuf_volume.h"

namespace kov {
namespace {

using testing::image_bytes;
using testing::image_entry;
using testing::image_view;

// Medium type 1: sectors 0..15 on each side, head 0 and head 1 of a
// cylinder one track after the other.
struct place {
    int cylinder, head, sector;
};
place place_of(std::uint32_t n) {
    const auto track = static_cast<int>(n / 16);
    return {track / 2, track % 2, static_cast<int>(n % 16)};
}
std::uint32_t logical(int cylinder, int head, int sector) {
    return static_cast<std::uint32_t>((cylinder * 2 + head) * 16 + sector);
}

class CheckInDiscOrder : public ::testing::Test {
protected:
    void SetUp() override {
        medium.format_yuf(1);
        output.batch = true;
        output.quiet = true;
        console_set_screen(false);
    }

    // The disc: a medium type 1 volume with the given entries.
    void put_disc(const std::vector<testing::entry_bytes>& entries) {
        testing::label_spec spec;
        spec.dir_length = 14;
        spec.size = 1056;
        image_bytes image = testing::volume_image(spec, 1280 - 16);
        for (std::size_t k = 0; k < entries.size(); ++k) { image_view(image).put_entry(static_cast<std::uint32_t>(k), entries[k]); }
        for (std::uint32_t n = 0; n < 1280; ++n) {
            const place p = place_of(n);
            std::vector<std::uint8_t>* data = medium.sector_data(p.cylinder, p.head, p.sector);
            ASSERT_NE(data, nullptr);
            std::copy_n(image.begin() + n * 256, 256, data->begin());
        }
        medium.calls.clear();
    }

    operation_end check_in(const std::string& file, std::size_t bytes, bool replace) {
        testing::write_bytes(m.path(file), std::vector<std::uint8_t>(bytes, 0x5A));
        checkin_disc_request request;
        EXPECT_TRUE(open_checkin_source(file, request.source));
        EXPECT_TRUE(measure_checkin_source(request.source));
        request.answers = given_checkin_answers({type_bin, 0, 0, 0}, "", replace);
        request.policy = output;
        return check_in_to_disc(request);
    }

    // The logical sectors written, in order.
    std::vector<std::uint32_t> written() const {
        std::vector<std::uint32_t> sectors;
        for (const auto& c : medium.calls) {
            if (c.service == 'w') { sectors.push_back(logical(c.cylinder, c.head, c.sector)); }
        }
        return sectors;
    }

    testing::test_machine m;
    bios_test_disc medium;
};

TEST_F(CheckInDiscOrder, TheMarkersSectorFirstWhenTheEntryTakesTheLastSlotOfASector) {
    std::vector<testing::entry_bytes> entries;
    for (std::uint32_t k = 0; k < 7; ++k) { entries.push_back(image_entry("F" + std::string(1, static_cast<char>('A' + k)), type_bin, 16 + k, 1)); }
    entries.push_back(testing::template_entry());                 // slot 7: the end marker
    entries.push_back(image_entry("GHOST", type_bin, 900, 5));    // behind it, in sector 3
    ASSERT_NO_FATAL_FAILURE(put_disc(entries));
    output_capture capture;
    ASSERT_EQ(check_in("data.bin", 600, false), operation_end::done) << capture.err();
    EXPECT_EQ(written(), (std::vector<std::uint32_t>{23, 24, 25, 3, 2}));
}

TEST_F(CheckInDiscOrder, TheNewEntryBeforeThePurgeOfTheOldOne) {
    std::vector<testing::entry_bytes> entries{image_entry("GONE", 0, 16, 1)};
    for (std::uint32_t k = 1; k < 9; ++k) { entries.push_back(image_entry("F" + std::string(1, static_cast<char>('A' + k)), type_bin, 16 + k, 1)); }
    entries.push_back(image_entry("ALPHA", type_bin, 25, 2));  // slot 9, in sector 3
    ASSERT_NO_FATAL_FAILURE(put_disc(entries));
    output_capture capture;
    ASSERT_EQ(check_in("alpha", 300, true), operation_end::done) << capture.err();
    EXPECT_EQ(written(), (std::vector<std::uint32_t>{27, 28, 2, 3}));
}

TEST_F(CheckInDiscOrder, AFileThatCannotBeWrittenLeavesTheDirectory) {
    ASSERT_NO_FATAL_FAILURE(put_disc({image_entry("FIRST", type_bin, 16, 2)}));
    const place bad = place_of(19);
    medium.fail(bad.cylinder, bad.head, bad.sector, 0x10);
    output_capture capture;
    EXPECT_EQ(check_in("data.bin", 1000, false), operation_end::failed);
    EXPECT_EQ(capture.err(), "Write to the destination YUF disc failed.\n\"DATABIN\" was not checked in: sector 19 "
                             "(cylinder 0, head 1, sector 3) cannot be written (CRC error).\n");
    for (const std::uint32_t n : written()) { EXPECT_GE(n, 18u) << "sector " << n << " written"; }
}

}  // namespace
}  // namespace kov
