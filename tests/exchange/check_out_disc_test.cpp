// CO with a YUF disc as its source, the real program: the same exported
// bytes and the same messages as a CO from a KOV directory made of that
// disc by Y2D, on every kind of disc image it is tried on; the purge as one
// directory sector changed; the refusals with nothing written; the locks of
// two runs on one image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "copy/flux_dump.h"
#include "faults/fault_support.h"
#include "platform/media/drive_sectors.h"
#include "support/test_machine.h"
#include "support/yuf_image.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using faults::run_kov;
using faults::run_result;

// The files of the disc, in the order they are checked in (BINDAT first: its
// sectors are 26 to 37: D2Y gives the disc the directory file's 24 directory sectors).
const bytes bin_data = faults::tagged_bytes(1, 12);
const std::string memo_text = "Dear reader,\n\nthe disc is the source now.\n";
const std::string memo_dos_text = "Dear reader,\r\n\r\nthe disc is the source now.\r\n";

bytes text_file_data() {
    bytes data(1024, 0x20);  // the header, not looked at
    for (const char c : std::string("\x10\x24" "if\r\x00plain line\r\x10\x22" "x\r")) {
        data.push_back(static_cast<std::uint8_t>(c));
    }
    return data;
}

bytes bdat_data() {
    bytes data(4 * 256, 0x5A);
    store_bdat_records(data, 3);
    return data;
}

// Every exported file of a run: the file in out/ (its name too), or what
// went to standard output.
struct exported {
    std::vector<std::string> names;
    std::vector<bytes> contents;
    bool operator==(const exported&) const = default;
};

class CheckOutFromDisc : public ::testing::Test {
protected:
    test_machine m;

    run_result kov(std::vector<std::string> args) { return run_kov(m, args); }

    // disc.imd, a medium type 1 disc with a BIN, an ASCII, a Text and a BDAT
    // file, by INIT, CI into `src` and D2Y.
    void make_disc() {
        write_bytes(m.path("bin.dat"), bin_data);
        write_text_file(m.path("memo.txt"), memo_text);
        write_bytes(m.path("text.txt"), text_file_data());
        write_bytes(m.path("bdat.dat"), bdat_data());
        fs::create_directories(m.path("src"));
        ASSERT_EQ(run_kov(m, {"INIT", "disc.imd", "/1", "/Q"}, input_line()).code, 0);
        for (const std::vector<std::string>& ci :
             {std::vector<std::string>{"CI", "bin.dat", "src", "/B", "/Q"}, {"CI", "memo.txt", "src", "/T", "/Q"},
              {"CI", "text.txt", "src", "/TEXT", "/Q"}, {"CI", "bdat.dat", "src", "/D", "256", "/Q"}}) {
            const run_result r = kov(ci);
            ASSERT_EQ(r.code, 0) << ci[1] << ": " << r.err;
        }
        const run_result copied = kov({"D2Y", "src", "disc.imd", "/Q"});
        ASSERT_EQ(copied.code, 0) << copied.err;
        fs::create_directories(m.path("out"));
    }

    static faults::run_options input_line() {
        faults::run_options options;
        options.input = "\n";
        return options;
    }

    read_sectors sectors_of(const std::string& name) { return sectors_in_drive_a(m, m.path(name), cylinders); }

    exported take_exported(const run_result& r, bool to_stream) {
        exported e;
        if (to_stream) { e.contents.emplace_back(r.out.begin(), r.out.end()); }
        for (const auto& item : fs::directory_iterator(m.path("out"))) {
            e.names.push_back(item.path().filename().string());
            e.contents.push_back(read_bytes(item.path()));
            fs::remove(item.path());
        }
        return e;
    }
};

// The logical sector of a medium type 1 address.
std::uint32_t logical(const sector_key& key) {
    const auto [c, h, r] = key;
    return static_cast<std::uint32_t>((c * 2 + h) * 16 + r);
}

// What changed from `before` to `after`: nothing, or the type of exactly one
// directory entry set to purged (the sector and the slot's place in it).
std::string purge_difference(const read_sectors& before, const read_sectors& after, std::uint32_t slot) {
    if (before.size() != after.size()) { return "the discs have different sectors"; }
    std::string found;
    for (const auto& [key, sector] : before) {
        const auto other = after.find(key);
        if (other == after.end()) { return "sector " + std::to_string(logical(key)) + " is gone"; }
        if (other->second == sector) { continue; }
        if (logical(key) != 2 + slot / 8) { return "sector " + std::to_string(logical(key)) + " changed"; }
        bytes expected = sector.second;
        const std::size_t type_at = (slot % 8) * 32 + 10;
        expected.at(type_at) = 0;
        expected.at(type_at + 1) = 0;
        if (other->second.second != expected) { return "the directory sector changed beyond the entry's type"; }
        found = "purged";
    }
    return found.empty() ? "nothing changed" : found;
}

struct co_case {
    const char* label;
    const char* kov_name;
    std::uint32_t slot;         // of the entry on the disc
    const char* destination;    // "" for none
    const char* options;        // "" for none
    bool purges;
};

const co_case co_cases[] = {
    {"binary to a directory", "BINDAT", 0, "out", "", true},
    {"binary to standard output", "BINDAT", 0, "-", "/S", false},
    {"ASCII converted to a file", "MEMO", 1, "out/letter.txt", "", true},
    {"ASCII unchanged (/N)", "MEMO", 1, "out", "/N", true},
    {"Text converted to standard output", "TEXTTXT", 2, "-", "", false},
    {"Text converted, kept", "TEXTTXT", 2, "out", "/S", false},
    {"BDAT with its statistics", "BDATDAT", 3, "out/records", "", true},
};

// Every case on each kind of disc gives what the same CO gives from the KOV
// directory Y2D makes of that disc; the purge changes the entry's type and
// nothing else on the disc, and a CO that keeps the file leaves the image's
// bytes as they were.
TEST_F(CheckOutFromDisc, GivesWhatTheSameCheckOutFromItsDirectoryGives) {
    ASSERT_NO_FATAL_FAILURE(make_disc());
    for (const std::string kind : {"imd", "img", "img.gz", "hfe"}) {
        SCOPED_TRACE(kind);
        const std::string disc = "disc." + kind;
        if (kind != "imd") { ASSERT_EQ(kov({"Y2Y", "disc.imd", disc, "/Q"}).code, 0); }
        const run_result made = kov({"Y2D", disc, "dir-" + kind, "/Q"});
        ASSERT_EQ(made.code, 0) << made.err;
        const bytes pristine = read_bytes(m.path(disc));
        const read_sectors pristine_sectors = sectors_of(disc);
        for (const co_case& c : co_cases) {
            SCOPED_TRACE(c.label);
            const std::string work_disc = "work." + kind;
            fs::remove_all(m.path("work"));
            fs::copy(m.path("dir-" + kind), m.path("work"), fs::copy_options::recursive);
            write_bytes(m.path(work_disc), pristine);
            const bool stream = std::string(c.destination) == "-";
            std::vector<std::string> tail;
            if (*c.destination != '\0') { tail.emplace_back(c.destination); }
            if (*c.options != '\0') { tail.emplace_back(c.options); }

            std::vector<std::string> from_dir = {"CO", "work", c.kov_name};
            from_dir.insert(from_dir.end(), tail.begin(), tail.end());
            const run_result by_dir = kov(from_dir);
            const exported dir_files = take_exported(by_dir, stream);
            std::vector<std::string> from_disc = {"CO", work_disc, c.kov_name};
            from_disc.insert(from_disc.end(), tail.begin(), tail.end());
            const run_result by_disc = kov(from_disc);
            const exported disc_files = take_exported(by_disc, stream);

            EXPECT_EQ(by_disc.code, 0) << by_disc.err;
            EXPECT_EQ(by_disc.code, by_dir.code);
            EXPECT_EQ(by_disc.out, by_dir.out);
            EXPECT_EQ(by_disc.err, by_dir.err);
            EXPECT_EQ(disc_files, dir_files);
            ASSERT_EQ(disc_files.contents.size(), 1u);
            EXPECT_FALSE(disc_files.contents[0].empty());

            if (c.purges) {
                EXPECT_EQ(purge_difference(pristine_sectors, sectors_of(work_disc), c.slot), "purged");
                const run_result listed = kov({"YUFCAT", work_disc});
                EXPECT_EQ(listed.out.find(c.kov_name), std::string::npos) << listed.out;
                EXPECT_NE(listed.out.find("NULL"), std::string::npos) << listed.out;
            } else {
                EXPECT_EQ(read_bytes(m.path(work_disc)), pristine);
            }
        }
    }
}

// Without a destination the file goes into the current directory, under the
// name it would get in its KOV directory.
TEST_F(CheckOutFromDisc, WithoutADestinationTheFileGoesIntoTheCurrentDirectory) {
    ASSERT_NO_FATAL_FAILURE(make_disc());
    const run_result r = kov({"CO", "disc.imd", "BINDAT", "/S", "/Q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(m.path("BINDATB")), bin_data);
}

// A drive letter whose floppy DOS cannot read and whose probe finds YUF is
// the disc; a drive that is a directory stays one.
TEST_F(CheckOutFromDisc, AFloppyDriveHoldingAYufDiscIsTheDisc) {
    ASSERT_NO_FATAL_FAILURE(make_disc());
    const run_result r = kov({"--drive", "B=disc.imd", "CO", "b:", "BINDAT", "out"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_bytes(m.path("out/BINDATB")), bin_data);
    fs::remove(m.path("out/BINDATB"));
    EXPECT_EQ(kov({"--drive", "B=disc.imd", "CO", "B:", "BINDAT", "out"}).err, "Cannot find BINDAT    .\n");
    const run_result dir = kov({"--drive", "B=src", "CO", "B:", "MEMO", "out/m.txt", "/Q"});
    EXPECT_EQ(dir.code, 0) << dir.err;
    EXPECT_TRUE(fs::exists(m.path("out/m.txt")));
}

// Each refusal says why, writes nothing and leaves the disc as it was.
TEST_F(CheckOutFromDisc, RefusalsWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(make_disc());
    const read_sectors master = sectors_of("disc.imd");
    // The third sector of BINDAT (logical 28) does not read.
    bytes damaged = read_bytes(m.path("disc.imd"));
    ASSERT_TRUE(faults::mark_sector(damaged, "<file 1 sector 002>", faults::record_data_error));
    write_bytes(m.path("bad.imd"), damaged);
    // BINDAT's entry (slot 0 at byte 512 of the flat image) made hostile twice.
    ASSERT_EQ(kov({"Y2Y", "disc.imd", "disc.img", "/Q"}).code, 0);
    bytes past_end = read_bytes(m.path("disc.img"));
    store_be32(&past_end[512 + 16], 0xFFFFFFF0U);  // start + length past 2^32
    write_bytes(m.path("past.img"), past_end);
    bytes over_directory = read_bytes(m.path("disc.img"));
    store_be32(&over_directory[512 + 12], 3);
    write_bytes(m.path("over.img"), over_directory);
    write_bytes(m.path("dump.scp"), damaged_dump(master, imd_orders(read_bytes(m.path("disc.imd"))), {}));

    struct refusal {
        std::string disc;
        std::string name;
        std::string message_part;
    };
    const refusal refusals[] = {
        {"disc.imd", "NOSUCH", "Cannot find NOSUCH    .\n"},
        {"disc.imd", "bindat", "Cannot find bindat    .\n"},
        {"bad.imd", "BINDAT",
         "Read of source YUF disc failed.\n\"BINDAT    \" was not checked out: sector 28 (cylinder 0, head 1, "
         "sector 12) cannot be read (CRC error"},
        {"past.img", "BINDAT", "\"BINDAT    \" cannot be checked out: its entry on the YUF disc in drive A: claims "
                               "sectors 26 to 4294967305, past the end of the disc (1056 sectors). Nothing was "
                               "written.\n"},
        {"over.img", "BINDAT", "claims sectors 3 to 14, over the disc's label or directory (sectors 0 to 25)"},
        {"dump.scp", "BINDAT", "cannot be changed: it is "},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.disc + " " + r.name);
        const bytes before = read_bytes(m.path(r.disc));
        const run_result run = kov({"CO", r.disc, r.name, "out"});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(r.message_part), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(m.path("out")));
        EXPECT_EQ(read_bytes(m.path(r.disc)), before);
    }
    // Only the file's own sectors are read: another file's damage is no
    // hindrance, and the purge leaves the damaged sector as it was.
    const run_result other = kov({"CO", "bad.imd", "MEMO", "out/memo.txt", "/Q"});
    EXPECT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(read_bytes(m.path("out/memo.txt")), bytes(memo_dos_text.begin(), memo_dos_text.end()));
    EXPECT_EQ(sectors_of("bad.imd").at({0, 1, 12}).first, bios_data_error);
    fs::remove(m.path("out/memo.txt"));
    // The flux dump cannot take the purge: the refusal names the way round it,
    // which works.
    const run_result dump = kov({"CO", "dump.scp", "BINDAT", "out"});
    EXPECT_TRUE(dump.err.ends_with(". /S checks the file out and leaves it on the disc.\n")) << dump.err;
    EXPECT_EQ(dump.out, "");
    const run_result kept = kov({"CO", "dump.scp", "BINDAT", "out", "/S", "/Q"});
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(read_bytes(m.path("out/BINDATB")), bin_data);
}

// A run of the real program that waits for [Enter] (/W) with its locks held.
class waiting_run {
public:
    waiting_run(const test_machine& m, const std::string& arguments) {
        const std::string command = "cd '" + m.root().string() + "' && exec env -u TERM '" KOV_BINARY "' " +
                                    arguments + " >held.out 2>held.err";
        pipe_ = ::popen(command.c_str(), "w");
    }
    ~waiting_run() {
        if (pipe_ != nullptr) { finish(); }
    }
    waiting_run(const waiting_run&) = delete;
    waiting_run& operator=(const waiting_run&) = delete;
    // Presses [Enter]; the exit code.
    int finish() {
        std::fputs("\n", pipe_);
        const int status = ::pclose(pipe_);
        pipe_ = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    [[nodiscard]] bool started() const { return pipe_ != nullptr; }

private:
    FILE* pipe_ = nullptr;
};

std::string read_text(const fs::path& path) {
    const bytes b = read_bytes(path);
    return {b.begin(), b.end()};
}

// Whether another process holds a lock on `path` that `operation` conflicts
// with, waited for up to ten seconds.
bool held_against(const fs::path& path, int operation) {
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) { return false; }
        const bool taken = ::flock(fd, operation | LOCK_NB) != 0;
        ::close(fd);
        if (taken) { return true; }
        ::usleep(10000);
    }
    return false;
}

// A CO that purges holds the image alone: a copy from it and a second CO
// wait, and give up with nothing changed. One with /S shares it with other
// readers, and keeps writers off.
TEST_F(CheckOutFromDisc, ACheckOutNeverInterleavesWithAnotherRunOnTheImage) {
    ASSERT_NO_FATAL_FAILURE(make_disc());
    ::setenv("KOV_LOCK_TIMEOUT", "0", 1);
    const std::string busy = "The disc image " + m.path("disc.imd").string() + " is in use by another run";
    {
        waiting_run purging(m, "CO disc.imd BINDAT out /W /Q");
        ASSERT_TRUE(purging.started());
        ASSERT_TRUE(held_against(m.path("disc.imd"), LOCK_SH));
        for (const std::vector<std::string>& other : {std::vector<std::string>{"Y2Y", "disc.imd", "copy.imd", "/Q"},
                                                      {"CO", "disc.imd", "MEMO", "out", "/S", "/Q"},
                                                      {"D2Y", "src", "disc.imd", "/Q"}}) {
            const run_result r = kov(other);
            EXPECT_EQ(r.code, 1) << other[0];
            EXPECT_TRUE(r.err.starts_with(busy)) << other[0] << ": " << r.err;
        }
        EXPECT_FALSE(fs::exists(m.path("copy.imd")));
        EXPECT_EQ(purging.finish(), 0) << read_text(m.path("held.err"));
    }
    EXPECT_EQ(read_bytes(m.path("out/BINDATB")), bin_data);
    EXPECT_TRUE(fs::remove(m.path("out/BINDATB")));
    {
        waiting_run keeping(m, "CO disc.imd MEMO out /S /W /Q");
        ASSERT_TRUE(keeping.started());
        ASSERT_TRUE(held_against(m.path("disc.imd"), LOCK_EX));
        const run_result reader = kov({"YUFCAT", "disc.imd"});  // a reader beside it
        EXPECT_EQ(reader.code, 0) << reader.err;
        const run_result writer = kov({"CO", "disc.imd", "TEXTTXT", "out", "/Q"});
        EXPECT_EQ(writer.code, 1);
        EXPECT_TRUE(writer.err.starts_with(busy)) << writer.err;
        EXPECT_EQ(keeping.finish(), 0) << read_text(m.path("held.err"));
    }
    ::unsetenv("KOV_LOCK_TIMEOUT");
    EXPECT_TRUE(fs::exists(m.path("out/MEMO.TXT")));
    EXPECT_FALSE(fs::exists(m.path("out/TEXTTXT.TXT")));
}

}  // namespace
}  // namespace kov::testing
