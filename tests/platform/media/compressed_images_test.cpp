// gzip- and bzip2-compressed disc images: the codecs against damaged and
// concatenated data, and through the program a compressed copy of a disc
// that is listed, written and saved back compressed, made new by INIT,
// refused when damaged, and left as it was when nothing changed it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frame/command_line.h"
#include "platform/media/compressed_images.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using disc_media::compression;

// Checks the gzip and bzip2 codecs on data in memory, then runs whole program commands on
// compressed disc images. The packers table drives the loops over both formats; the formats' own
// command-line tools make and unpack files, so that the codecs are not checked only against
// themselves. In the fixture, run replaces out and err at each command, and fixture_disc leaves
// plain.imd and the directory "one" behind for later steps. Unpacked copies go under TMPDIR, which
// the fixture points to a directory that must be empty again after the commands.
struct packer {
    compression kind;
    const char* extension;
    const char* tool;  // the command-line tool of the format, for a file made outside
};
constexpr packer packers[] = {{compression::gzip, ".gz", "gzip"}, {compression::bzip2, ".bz2", "bzip2"}};

// The shell's "command -v" exits with 0 only if it finds the tool.
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// The data is the same on every run. The product repeats every 256 bytes and the shift changes the
// pattern every 512: index 1 gives 7, index 512 gives 0 ^ 1 = 1. It can be compressed without
// being constant.
bytes some_bytes(std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) { b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9)); }
    return b;
}

TEST(Compression, RoundTripsAndRefusesWhatIsNotWhole) {
    const bytes plain = some_bytes(300000);
    for (const packer& p : packers) {
        SCOPED_TRACE(p.tool);
        const bytes packed = disc_media::compress(p.kind, plain);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(disc_media::compression_of(packed), p.kind);
        // The last argument is the most that may be unpacked. Exactly the plain size is enough;
        // one byte less is refused below.
        EXPECT_EQ(disc_media::decompress(p.kind, packed, plain.size()), plain);
        // Two members in one file (cat a.gz b.gz) are one stream; zero
        // padding after the last is allowed.
        bytes twice = packed;
        twice.insert(twice.end(), packed.begin(), packed.end());
        bytes doubled = plain;
        doubled.insert(doubled.end(), plain.begin(), plain.end());
        EXPECT_EQ(disc_media::decompress(p.kind, twice, doubled.size()), doubled);
        bytes padded = packed;
        padded.resize(padded.size() + 512, 0);
        EXPECT_EQ(disc_media::decompress(p.kind, padded, plain.size()), plain);

        // Five bytes are fewer than gzip's trailer of checksum and length, so all the packed data
        // is still there and only the trailer is short. That alone must be refused.
        const bytes cut(packed.begin(), packed.end() - 5);
        bytes junk = packed;
        junk.push_back('x');
        bytes flipped = packed;
        // An exclusive or with a value other than zero always changes the byte, so the copy is
        // sure to differ.
        flipped[flipped.size() / 2] ^= 0x55;
        EXPECT_EQ(disc_media::decompress(p.kind, cut, plain.size()), std::nullopt) << "cut short";
        EXPECT_EQ(disc_media::decompress(p.kind, junk, plain.size()), std::nullopt) << "junk after the end";
        EXPECT_EQ(disc_media::decompress(p.kind, flipped, plain.size()), std::nullopt) << "corrupt";
        EXPECT_EQ(disc_media::decompress(p.kind, packed, plain.size() - 1), std::nullopt) << "over the limit";
    }
    EXPECT_EQ(disc_media::compression_of(bytes{'I', 'M', 'D', ' '}), compression::none);
    // The name decides by its last extension, in either case. An extension on a directory does not
    // count, nor does a name that is nothing but the extension.
    EXPECT_EQ(disc_media::compression_for_name("/x/DISC.IMD.GZ"), compression::gzip);
    EXPECT_EQ(disc_media::compression_for_name("disc.img.bz2"), compression::bzip2);
    EXPECT_EQ(disc_media::compression_for_name("/x.gz/disc.imd"), compression::none);
    EXPECT_EQ(disc_media::compression_for_name(".gz"), compression::none);
}

class CompressedImage : public ::testing::Test {
protected:
    CompressedImage() {
        // The unpacked copies go to a directory of the test's own, checked
        // to be left empty.
        fs::create_directories(m.path("tmp"));
        // The old value is kept for the destructor; an empty saved_tmpdir there means that there
        // was none to put back.
        if (const char* old = std::getenv("TMPDIR"); old != nullptr) { saved_tmpdir = old; }
        ::setenv("TMPDIR", m.path("tmp").c_str(), 1);
    }
    ~CompressedImage() override {
        if (saved_tmpdir.empty()) { ::unsetenv("TMPDIR"); } else { ::setenv("TMPDIR", saved_tmpdir.c_str(), 1); }
    }

    // The key script and the capture last only for this call, so the texts are copied out before
    // they go. A test must look at out and err before its next run.
    int run(const std::vector<std::string>& args, const std::vector<int>& keys = {}) {
        key_script script(keys);
        output_capture capture;
        const int code = run_command_line(args);
        out = capture.out();
        err = capture.err();
        return code;
    }
    // A KOV directory `dir` holding one ASCII file named `name`.
    void kov_directory(const std::string& dir, const std::string& name) {
        fs::create_directories(m.path(dir));
        write_text_file(m.path(name + ".txt"), "text of " + name + "\n");
        // The file was written through m.path but is named here without a directory, so the
        // command depends on the working directory. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        ASSERT_EQ(run({"kov", "CI", name + ".txt", dir, "/T", "/Q"}), 0) << err;
    }
    // An IMD disc holding the file ONE, made by the program itself.
    bytes fixture_disc() {
        m.map('A', "plain.imd");
        // The image does not exist yet and INIT creates it, with Enter as the one key given. This
        // is EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(run({"kov", "INIT", "A", "/3", "/Q"}, {key_enter}), 0) << err;
        kov_directory("one", "ONE");
        EXPECT_EQ(run({"kov", "D2Y", "one", "A:", "/Q"}), 0) << err;
        return read_bytes(m.path("plain.imd"));
    }
    // The named file packed or unpacked by the format's own tool.
    bytes through_tool(const char* tool, const fs::path& file, bool unpack) {
        // With -c the tool writes to its standard output and leaves the input file in place.
        const std::string command = std::string(tool) + (unpack ? " -dc " : " -c ") + file.string();
        bytes result;
        if (FILE* pipe = ::popen(command.c_str(), "r"); pipe != nullptr) {
            char chunk[4096];
            std::size_t n = 0;
            // The count from fread sets the length, as the data may hold zero bytes. If the pipe
            // cannot be opened the result stays empty, and the caller's comparisons have to catch
            // that.
            while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) { result.insert(result.end(), chunk, chunk + n); }
            ::pclose(pipe);
        }
        return result;
    }
    bool no_copies_left() const { return fs::is_empty(m.path("tmp")); }

    test_machine m;
    std::string saved_tmpdir;
    std::string out, err;
};

TEST_F(CompressedImage, IsListedWrittenAndSavedBackCompressed) {
    const bytes plain = fixture_disc();
    kov_directory("two", "TWO");
    for (const packer& p : packers) {
        // GTEST_SKIP returns from the whole test, so a missing tool also ends the loop for the
        // formats after it.
        if (!have(p.tool)) { GTEST_SKIP() << p.tool << " is not installed"; }
        SCOPED_TRACE(p.tool);
        const std::string name = std::string("disc.imd") + p.extension;
        write_bytes(m.path(name), through_tool(p.tool, m.path("plain.imd"), false));
        m.map('A', name);

        ASSERT_EQ(run({"kov", "YUFCAT", "A:"}), 0) << err;
        EXPECT_NE(out.find("VOLUME LABEL: "), std::string::npos) << out;
        EXPECT_NE(out.find("ONE "), std::string::npos) << out;
        // The tool is run again on the same untouched plain.imd, so the name and time that gzip
        // stores in its header come out the same and the bytes can be compared.
        EXPECT_EQ(read_bytes(m.path(name)), through_tool(p.tool, m.path("plain.imd"), false))
            << "a listing leaves the file as it was";

        ASSERT_EQ(run({"kov", "D2Y", "two", "A:", "/Q"}), 0) << err;
        const bytes saved = read_bytes(m.path(name));
        EXPECT_EQ(disc_media::compression_of(saved), p.kind);
        // The tool's -t option reads the file through and checks it without writing anything.
        EXPECT_EQ(std::system((std::string(p.tool) + " -t '" + m.path(name).string() + "'").c_str()), 0)
            << "the saved file is a whole " << p.tool << " stream";
        // Unpacked by the tool and mapped as a plain image, the disc is listed without the
        // program's own decompression, so an error shared by its packing and unpacking could not
        // hide.
        write_bytes(m.path("unpacked.imd"), through_tool(p.tool, m.path(name), true));
        const bytes unpacked = read_bytes(m.path("unpacked.imd"));
        // The size is checked first, since begin() + 4 would run past the end of a shorter file.
        ASSERT_EQ(unpacked.size() > 4 ? std::string(unpacked.begin(), unpacked.begin() + 4) : "", "IMD ");
        EXPECT_NE(unpacked, plain);
        m.map('A', "unpacked.imd");
        ASSERT_EQ(run({"kov", "YUFCAT", "A:"}), 0) << err;
        EXPECT_NE(out.find("TWO "), std::string::npos) << out;
        EXPECT_EQ(out.find("ONE "), std::string::npos) << "D2Y overwrites the disc\n" << out;
        EXPECT_TRUE(no_copies_left());
    }
}

TEST_F(CompressedImage, InitialiseMakesANewCompressedImageOfTheInnerKind) {
    for (const packer& p : packers) {
        SCOPED_TRACE(p.tool);
        const std::string name = std::string("new.img") + p.extension;
        m.map('A', name);
        ASSERT_EQ(run({"kov", "INIT", "A", "/3", "/Q"}, {key_enter}), 0) << err;
        // The limit of 16 MiB is far above the 2464 * 256 = 630784 bytes expected, so a wrong size
        // shows in the size check and not as a refusal.
        const auto flat = disc_media::decompress(p.kind, read_bytes(m.path(name)), std::size_t{1} << 24);
        ASSERT_TRUE(flat.has_value());
        ASSERT_EQ(flat->size(), 2464u * 256u) << "a flat image, as new.img would be";
        // Six bytes from offset 2 hold the name, filled up with a space.
        EXPECT_EQ(std::string(flat->begin() + 2, flat->begin() + 8), "KOV_A ");
        EXPECT_FALSE(fs::exists(m.path("new.img")));
        EXPECT_TRUE(no_copies_left());
    }
}

TEST_F(CompressedImage, DamagedOrWriteProtectedImagesStayAsTheyAre) {
    // Called for what it leaves on disk; the bytes are read from plain.imd below.
    fixture_disc();
    kov_directory("two", "TWO");
    // Packed by the program's own codec, so this test needs no tool installed.
    const bytes packed = disc_media::compress(compression::gzip, read_bytes(m.path("plain.imd")));
    // The first half keeps the gzip header, so the file is still known as gzip and fails only
    // while it is unpacked.
    const bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    write_bytes(m.path("cut.imd.gz"), cut);
    m.map('A', "cut.imd.gz");
    EXPECT_EQ(run({"kov", "D2Y", "two", "A:", "/Q"}), 1);
    EXPECT_NE(err.find("The disc image " + m.path("cut.imd.gz").string() + " is damaged"), std::string::npos) << err;
    // The failed command must not have replaced the damaged file, not even with an empty or
    // repaired one.
    EXPECT_EQ(read_bytes(m.path("cut.imd.gz")), cut);

    write_bytes(m.path("locked.imd.gz"), packed);
    ::chmod(m.path("locked.imd.gz").c_str(), 0444);
    m.map('A', "locked.imd.gz");
    // Write protection must not stop a listing, which only reads; the D2Y after it has to fail and
    // leave the packed bytes alone.
    ASSERT_EQ(run({"kov", "YUFCAT", "A:"}), 0) << err;
    EXPECT_NE(out.find("ONE "), std::string::npos) << out;
    EXPECT_EQ(run({"kov", "D2Y", "two", "A:", "/Q"}), 1);
    EXPECT_EQ(read_bytes(m.path("locked.imd.gz")), packed);
    EXPECT_TRUE(no_copies_left());
}

}  // namespace
}  // namespace kov::testing
