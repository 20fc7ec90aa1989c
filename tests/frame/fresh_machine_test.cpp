// A fresh machine inherits nothing from the operations run before it in the
// same process: the stop signal, the sector layer's last failure, the file
// probe's error, the saved cursor and a half-built JSON document are all
// back at their start values.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>

#include "disc/yuf_sectors.h"
#include "frame/start_up.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/stop_signals.h"
#include "platform/screen/console.h"
#include "subsystem/verify.h"
#include "support/test_machine.h"
#include "ui/screen.h"
#include "volume/catalog_json.h"

namespace kov::testing {
namespace {

TEST(FreshMachine, AStopSignalOfAnEarlierRunIsForgotten) {
    test_machine m;
    note_stop_signal(SIGINT);
    ASSERT_TRUE(run_interrupted());
    start_fresh_machine();
    EXPECT_FALSE(run_interrupted());
    EXPECT_EQ(interrupting_signal(), 0);
}

TEST(FreshMachine, TheSectorLayersLastFailureIsForgotten) {
    test_machine m;
    std::array<std::uint8_t, yuf_sector_size> one_sector{};
    ASSERT_FALSE(yuf_rsector(0, one_sector, 7, 2).ok());  // more than the buffer holds
    ASSERT_EQ(yuf_last_failure().sector, 7U);
    ASSERT_NE(yuf_last_failure().status, 0);
    start_fresh_machine();
    EXPECT_EQ(yuf_last_failure().sector, 0U);
    EXPECT_EQ(yuf_last_failure().status, 0);
}

TEST(FreshMachine, TheFileProbesErrorIsForgotten) {
    test_machine m;
    ASSERT_EQ(file_size_probe(".\\", "MISSING"), -1);
    ASSERT_NE(file_size_probe_error(), dos_error::none);
    start_fresh_machine();
    EXPECT_EQ(file_size_probe_error(), dos_error::none);
}

TEST(FreshMachine, TheSavedCursorIsBackAtTheCorner) {
    test_machine m;
    set_cursor(0, 5, 7);
    hide_cursor(0);
    start_fresh_machine();
    restore_cursor(0);
    int row = -1;
    int column = -1;
    get_cursor(0, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST(FreshMachine, AHalfBuiltJsonDocumentIsNotPrintedByTheNextRun) {
    test_machine m;
    std::array<std::uint8_t, 256> label{};
    json_begin_disc('A', label);
    start_fresh_machine();
    output_capture capture;
    json_print();
    EXPECT_EQ(capture.out(), "null\n");
}

}  // namespace
}  // namespace kov::testing
