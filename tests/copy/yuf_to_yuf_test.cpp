// Y2Y, the real program: a YUF disc copied sector for sector between every
// pair of kinds the drives write, and a flux dump with a sector that does
// not read copied with that sector marked where the kind can mark it,
// refused or filled where it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "copy/flux_dump.h"
#include "platform/media/drive_sectors.h"
#include "support/binary_run.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

class YufToYuf : public ::testing::Test {
protected:
    test_machine m;

    binary_result kov(const std::string& arguments) { return run_kov(m, arguments, "\n"); }

    // A medium type 1 disc with two files, formatted with interleave 3.
    void make_master() {
        ASSERT_EQ(kov("INIT master.imd /1 /I3 /Q").code, 0);
        fs::create_directories(m.path("work"));
        write_text_file(m.path("memo.txt"), "The first file.\n");
        write_text_file(m.path("long.txt"), std::string(3000, 'x') + "\n");
        ASSERT_EQ(kov("CI memo.txt work /T /Q").code, 0);
        ASSERT_EQ(kov("CI long.txt work /T /Q").code, 0);
        const binary_result copied = kov("D2Y work master.imd /Q");
        ASSERT_EQ(copied.code, 0) << copied.err;
    }

    read_sectors sectors_of(const std::string& name) { return sectors_in_drive_a(m, m.path(name), cylinders); }
};

TEST_F(YufToYuf, EveryPairOfWritableKindsCopiesEverySector) {
    make_master();
    const read_sectors master = sectors_of("master.imd");
    ASSERT_EQ(master.size(), 1280u);
    const std::vector<std::string> kinds = {"imd", "dsk", "ldbs", "img", "hfe", "img.gz"};
    for (const std::string& from : kinds) {
        const std::string source = "src." + from;
        const binary_result made = kov("Y2Y master.imd " + source + " /Q");
        ASSERT_EQ(made.code, 0) << source << ": " << made.err;
        EXPECT_EQ(made.err, "") << source;
        for (const std::string& to : kinds) {
            const std::string dest = "to-" + from + "." + to;
            const binary_result r = kov("Y2Y " + source + " " + dest + " /Q");
            ASSERT_EQ(r.code, 0) << source << " -> " << dest << ": " << r.err;
            EXPECT_EQ(r.out, "") << dest;
            EXPECT_TRUE(sectors_of(dest) == master) << source << " -> " << dest;
        }
    }
    // The interleave of the source stays where the kinds between keep the order.
    const bytes master_file = read_bytes(m.path("master.imd"));
    EXPECT_EQ(imd_orders(read_bytes(m.path("to-hfe.imd"))), imd_orders(master_file));
    EXPECT_EQ(imd_orders(read_bytes(m.path("to-dsk.imd"))), imd_orders(master_file));
    EXPECT_EQ(imd_orders(read_bytes(m.path("to-ldbs.imd"))), imd_orders(master_file));
    // IMD to IMD: the same tracks, byte for byte, after the comment (which libdsk dates).
    const auto tracks_of = [](const bytes& file) {
        return bytes(std::find(file.begin(), file.end(), 0x1A), file.end());
    };
    EXPECT_EQ(tracks_of(read_bytes(m.path("to-imd.imd"))), tracks_of(master_file));
    // A flat disc keeps no order: its copy has the medium's own interleave.
    EXPECT_EQ(imd_orders(read_bytes(m.path("to-img.imd")))[0], (bytes{0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}));
    ASSERT_EQ(imd_orders(master_file).size(), 80u);
    EXPECT_EQ(imd_orders(master_file)[0], (bytes{0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5}));
}

// An existing disc of the same medium is rewritten whole; one of another
// medium, or the source itself, is refused and left as it was.
TEST_F(YufToYuf, AnExistingDiscIsRewrittenOnlyWhenItsMediumIsTheSources) {
    make_master();
    ASSERT_EQ(kov("INIT same.img /1 /Q").code, 0);
    ASSERT_EQ(kov("INIT other.img /3 /Q").code, 0);
    const bytes other = read_bytes(m.path("other.img"));

    const binary_result rewritten = kov("Y2Y master.imd same.img");
    EXPECT_EQ(rewritten.code, 0) << rewritten.err;
    EXPECT_EQ(rewritten.out, "Source: YUF disc in drive A:\nDestination: YUF disc in drive B:\n"
                             "YUF disc to YUF disc copy is complete.\nNumber of sectors copied is 1280.\n");
    EXPECT_TRUE(sectors_of("same.img") == sectors_of("master.imd"));

    const binary_result refused = kov("Y2Y master.imd other.img");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("The disc in drive B is a YUF disc of medium type 3; the disc in drive A is of type 1."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(read_bytes(m.path("other.img")), other);

    const binary_result itself = kov("Y2Y master.imd master.imd");
    EXPECT_EQ(itself.code, 1);
    EXPECT_EQ(itself.err, "The source and the destination are the same disc.\n");
}

// A copy never interleaves with another run on either disc: while another
// holds a lock that a copy conflicts with, on the source (a writer) or on
// the destination (a reader), the copy waits, and after the wait it has
// changed nothing.
TEST_F(YufToYuf, ACopyWaitsForOtherRunsOnBothDiscs) {
    make_master();
    ASSERT_EQ(kov("Y2Y master.imd dest.imd /Q").code, 0);
    ASSERT_EQ(kov("INIT dest.imd /1 /Q").code, 0);
    const bytes dest = read_bytes(m.path("dest.imd"));
    ::setenv("KOV_LOCK_TIMEOUT", "0", 1);
    for (const auto& [held, operation] : {std::pair{"master.imd", LOCK_EX}, std::pair{"dest.imd", LOCK_SH}}) {
        const int fd = ::open(m.path(held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, operation), 0);
        const binary_result r = kov("Y2Y master.imd dest.imd /Q");
        ::close(fd);
        EXPECT_EQ(r.code, 1) << held;
        // The lock is named, and nothing else is said: the copy did not begin.
        EXPECT_TRUE(r.err.starts_with("The disc image " + m.path(held).string() + " is locked by another process (PID " +
                                      std::to_string(::getpid()) + " "))
            << held << ": " << r.err;
        EXPECT_TRUE(r.err.ends_with("). Nothing was changed.\n")) << held << ": " << r.err;
        EXPECT_EQ(read_bytes(m.path("dest.imd")), dest) << held;
    }
    ::unsetenv("KOV_LOCK_TIMEOUT");
}

TEST_F(YufToYuf, ASectorThatDoesNotReadStaysDamagedOrIsRefusedOrFilled) {
    make_master();
    const read_sectors master = sectors_of("master.imd");
    // Logical sectors 117 and 118 (cylinder 3, head 1, sectors 5 and 6) and 320 (cylinder 10, head 0, sector 0).
    const std::set<sector_key> bad = {{3, 1, 5}, {3, 1, 6}, {10, 0, 0}};
    write_bytes(m.path("dump.scp"), damaged_dump(master, imd_orders(read_bytes(m.path("master.imd"))), bad));
    const binary_result source_map = kov("--map YUFCAT dump.scp /Q");
    ASSERT_EQ(source_map.code, 0) << source_map.err;
    ASSERT_NE(source_map.out.find('!'), std::string::npos) << source_map.out;

    for (const std::string& kind : {std::string("imd"), std::string("hfe"), std::string("dsk"), std::string("imd.gz")}) {
        const std::string copy = "copy." + kind;
        const binary_result r = kov("Y2Y dump.scp " + copy);
        ASSERT_EQ(r.code, 0) << copy << ": " << r.err;
        EXPECT_NE(r.out.find("Sectors that did not read on the source, marked so on the copy: 117-118, 320.\n"), std::string::npos)
            << copy << ": " << r.out;
        const read_sectors copied = sectors_of(copy);
        ASSERT_EQ(copied.size(), 1280u) << copy;
        for (const auto& [at, sector] : master) {
            if (bad.contains(at)) {
                EXPECT_EQ(copied.at(at).first, bios_data_error) << copy;
            } else {
                EXPECT_EQ(copied.at(at), sector) << copy;
            }
        }
        const binary_result map = kov("--map YUFCAT " + copy + " /Q");
        EXPECT_EQ(map.out, source_map.out) << copy;
    }

    // A flat, LDBS or compressed flat disc cannot mark the sectors: refused
    // before anything is made, and an existing one is left as it was.
    ASSERT_EQ(kov("Y2Y master.imd old.img /Q").code, 0);
    const bytes old = read_bytes(m.path("old.img"));
    for (const std::string& name : {std::string("flat.img"), std::string("disc.ldbs"), std::string("flat.img.gz"),
                                    std::string("old.img")}) {
        const binary_result refused = kov("Y2Y dump.scp " + name);
        EXPECT_EQ(refused.code, 1) << name;
        EXPECT_NE(refused.err.find("The disc in drive B cannot mark sectors that do not read; nothing was written.\n"
                                   "Sectors that did not read on the disc in drive A: 117-118, 320.\n"
                                   "/F writes them full of a marker text instead.\n"),
                  std::string::npos)
            << name << ": " << refused.err;
        if (name == "old.img") {
            EXPECT_EQ(read_bytes(m.path(name)), old);
        } else {
            EXPECT_FALSE(fs::exists(m.path(name))) << name;
        }
    }

    const binary_result filled = kov("Y2Y dump.scp flat.img /F /Q");
    EXPECT_EQ(filled.code, 0) << filled.err;
    EXPECT_EQ(filled.out, "Sectors that did not read on the source, filled with a marker text on the copy: 117-118, 320.\n");
    const bytes flat = read_bytes(m.path("flat.img"));
    ASSERT_EQ(flat.size(), 1280u * 256u);
    const std::string marker(flat.begin() + 117 * 256, flat.begin() + 118 * 256);
    EXPECT_TRUE(marker.starts_with("*** SECTOR 117 DID NOT READ ON THE SOURCE DISC *** *** SECTOR 117")) << marker;
    const std::string last_marker(flat.begin() + 320 * 256, flat.begin() + 321 * 256);
    EXPECT_TRUE(last_marker.starts_with("*** SECTOR 320 DID NOT READ")) << last_marker;
    for (std::uint32_t s = 0; s < 1280; ++s) {
        if (s == 117 || s == 118 || s == 320) { continue; }
        const int c = static_cast<int>(s / 32);
        const int h = static_cast<int>(s / 16 % 2);
        const int r = static_cast<int>(s % 16);
        const bytes sector(flat.begin() + s * 256, flat.begin() + (s + 1) * 256);
        ASSERT_EQ(sector, master.at({c, h, r}).second) << s;
    }
}

// A sector whose ID reads only in a later revolution keeps its place in
// its track: the copy of the dump has the interleave of the disc, the first
// sector of a track and one in its middle read late included.
TEST_F(YufToYuf, ASectorReadInALaterRevolutionKeepsItsPlaceInTheCopysInterleave) {
    make_master();
    const read_sectors master = sectors_of("master.imd");
    const std::vector<bytes> orders = imd_orders(read_bytes(m.path("master.imd")));
    const std::set<sector_key> late = {{0, 0, 0}, {3, 1, 11}, {3, 1, 12}, {10, 0, 7}};
    write_bytes(m.path("late.scp"), damaged_dump(master, orders, {}, late));
    const binary_result r = kov("Y2Y late.scp copy.imd /Q");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sectors_of("copy.imd") == master);
    const std::vector<bytes> copied = imd_orders(read_bytes(m.path("copy.imd")));
    ASSERT_EQ(copied.size(), orders.size());
    for (std::size_t track = 0; track < orders.size(); ++track) {
        EXPECT_EQ(copied[track], orders[track]) << "track " << track;
    }
}

}  // namespace
}  // namespace kov::testing
