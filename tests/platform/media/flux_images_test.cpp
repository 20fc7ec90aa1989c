// Flux and bitstream images made from floptool's own MFM encoding of a disc
// the program wrote as IMD: as HxC MFM, as HFE, as SCP and KryoFlux stream
// (its cells turned into flux, perturbed), each read sector for sector as
// the IMD, with exactly the damaged sectors failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/command_line.h"
#include "platform/machine.h"
#include "platform/media/drive_sectors.h"
#include "platform/media/floppy_images.h"
#include "platform/media/flux_medium.h"
#include "platform/media/mfm_track.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "ui/output_record.h"
#include "ui/process_state.h"
#include "platform/media/image_bytes.h"
#include "platform/media/mfm_test_encoder.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

void set32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) { b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i)); }
}

// The cells of each track side of an HxC MFM file, as floptool wrote them.
using side_key = std::pair<int, int>;
std::map<side_key, bytes> mfm_sides(const bytes& file) {
    std::map<side_key, bytes> out;
    const unsigned tracks = le16(file, 7);
    const unsigned sides = file.at(9);
    const std::uint32_t table = le32(file, 15);
    for (std::size_t i = 0; i < std::size_t{tracks} * sides; ++i) {
        const std::size_t e = table + i * 11;
        const std::uint32_t size = le32(file, e + 3);
        const std::uint32_t offset = le32(file, e + 7);
        out[{static_cast<int>(le16(file, e)), file.at(e + 2)}] = bytes(file.begin() + offset, file.begin() + offset + size);
    }
    return out;
}

// The forms a dump is read in: an SCP file, a KryoFlux folder named by its
// first file or as a folder, a KryoFlux folder whose streams begin before
// their first index, and HFE files (versions 1 and 3) of the cells alone.
enum form : unsigned { scp_file = 1, kf_file = 2, kf_folder = 4, kf_lead_in = 8, hfe_v1 = 16, hfe_v3 = 32 };
constexpr unsigned flux_forms = scp_file | kf_file | kf_folder | kf_lead_in;

// How the tracks of the dump are laid out.
enum class layout {
    standard,            // entry 2C+H holds cylinder C, head H
    double_step_twice,   // a 40-track disc in an 80-track drive not told to double-step: C on tracks 2C and 2C+1
    double_step_blank,   // the same with the odd tracks unformatted (noise)
    consecutive,         // one side, SCP entries numbered C (heads byte 1)
};

// How a dump differs from a perfect read of the cells.
struct perturbation {
    const char* name;
    double speed = 1.0;   // 1.03: the drive turned 3 per cent slow
    double jitter_ns = 0;
    // Sectors overwritten with noise in the first revolution only, and in every revolution.
    std::set<std::tuple<int, int, int>> first_revolution_damage = {};
    std::set<std::tuple<int, int, int>> every_revolution_damage = {};
    // Sectors whose ID and data marks are both noise in the first revolution:
    // it shows no sign of them.
    std::set<std::tuple<int, int, int>> first_revolution_lost = {};
    bool gaussian = false;  // jitter_ns is the deviation of a normal distribution, not a bound
    int revolutions = 3;
    bool rpm_360 = false;  // the SCP header says the drive turned at 360 rpm
    bool index_times = true;  // the SCP gives each revolution's time (else 0)
    int medium = 3;        // the disc: INIT /1 (40 cylinders), /2 (one side) or /3
    layout tracks = layout::standard;
    unsigned forms = flux_forms;
    // Sectors damaged in every revolution, each time in another place: a
    // majority of their bits reads.
    std::set<std::tuple<int, int, int>> scattered_damage = {};
    // Whether every sector not damaged reads whole in the first revolution
    // (heavy jitter leaves some to later ones).
    bool first_revolution_whole = true;
    int hfe_rotation = 0;  // bytes the HFE buffer begins after the index
};

// One revolution of a track side as flux intervals (ns), from its cells.
std::vector<std::uint32_t> revolution_flux(const bytes& cells, const perturbation& p, int cylinder, int head,
                                           int revolution, std::mt19937& random) {
    // Where the damaged sectors' data fields lie, in cells.
    std::vector<std::pair<std::size_t, std::size_t>> noise;
    for (const auto& s : disc_media::mfm_decode_track(cells, cells.size() * 8)) {
        const std::tuple<int, int, int> at{cylinder, head, s.sector};
        if (p.every_revolution_damage.contains(at) || (revolution == 0 && p.first_revolution_damage.contains(at))) {
            noise.emplace_back(s.bit_offset + 60 * 16, s.bit_offset + 200 * 16);
        }
        if (revolution == 0 && p.first_revolution_lost.contains(at)) {
            noise.emplace_back(s.bit_offset, s.bit_offset + 200 * 16);
        }
        if (p.scattered_damage.contains(at)) {
            const std::size_t from = s.bit_offset + (60 + 40 * static_cast<std::size_t>(revolution)) * 16;
            noise.emplace_back(from, from + 24 * 16);
        }
    }
    std::uniform_real_distribution<double> uniform(-p.jitter_ns, p.jitter_ns);
    std::normal_distribution<double> normal(0, std::max(p.jitter_ns, 1e-9));
    std::vector<std::uint32_t> out;
    double since = 0;
    for (std::size_t i = 0; i < cells.size() * 8; ++i) {
        since += 2000.0 * p.speed;
        bool one = ((cells[i / 8] >> (7 - i % 8)) & 1U) != 0;
        for (const auto& [from, to] : noise) {
            if (i >= from && i < to) { one = i % 5 == 0; }  // a run of 5-cell intervals: no MFM at all
        }
        if (!one) { continue; }
        const double v = since + (p.gaussian ? normal(random) : uniform(random));
        out.push_back(static_cast<std::uint32_t>(std::max(v, 1.0)));
        since -= static_cast<double>(out.back());
    }
    return out;
}

// The track sides of the dump as the drive stepped: without double-stepping
// each cylinder twice, or once with an unformatted track after it.
std::map<side_key, bytes> dumped_sides(const std::map<side_key, bytes>& sides, layout tracks) {
    if (tracks != layout::double_step_twice && tracks != layout::double_step_blank) { return sides; }
    std::map<side_key, bytes> out;
    for (const auto& [key, cells] : sides) {
        out[{key.first * 2, key.second}] = cells;
        bytes noise(cells.size(), 0);
        for (std::size_t i = 0; i < noise.size() * 8; i += 5) { noise[i / 8] |= static_cast<std::uint8_t>(0x80U >> (i % 8)); }
        out[{key.first * 2 + 1, key.second}] = tracks == layout::double_step_twice ? cells : noise;
    }
    return out;
}

bytes make_scp(const std::map<side_key, bytes>& sides, const perturbation& p) {
    std::mt19937 random(7);
    const int revolutions = p.revolutions;
    // The 16-byte header, then 168 track offsets, zero until a track is written.
    // Flags: index-cued, and 360 rpm; heads: 1 for side 0 alone.
    const std::array<std::uint8_t, 16> header = {
        'S', 'C', 'P', 0x19, 0x80, static_cast<std::uint8_t>(revolutions), 0, 0,
        static_cast<std::uint8_t>(p.rpm_360 ? 0x05 : 0x01), 0, static_cast<std::uint8_t>(p.tracks == layout::consecutive ? 1 : 0)};
    bytes file(header.size() + 168 * 4, 0);
    std::copy(header.begin(), header.end(), file.begin());
    int last = 0;
    for (const auto& [key, cells] : sides) {
        const int track = p.tracks == layout::consecutive ? key.first : key.first * 2 + key.second;
        last = std::max(last, track);
        const std::size_t start = file.size();
        set32(file, 16 + static_cast<std::size_t>(track) * 4, static_cast<std::uint32_t>(start));
        file.insert(file.end(), {'T', 'R', 'K', static_cast<std::uint8_t>(track)});
        const std::size_t entries = file.size();
        file.resize(file.size() + revolutions * 12, 0);
        for (int r = 0; r < revolutions; ++r) {
            const auto flux = revolution_flux(cells, p, key.first, key.second, r, random);
            std::uint64_t ticks = 0;
            const std::size_t data = file.size();
            std::uint32_t count = 0;
            for (const std::uint32_t ns : flux) {
                std::uint32_t t = (ns + 12) / 25;
                ticks += t;
                while (t >= 65536) {  // 0 adds 65536 to the next value
                    file.insert(file.end(), {0, 0});
                    ++count;
                    t -= 65536;
                }
                file.push_back(static_cast<std::uint8_t>(t >> 8));
                file.push_back(static_cast<std::uint8_t>(t));
                ++count;
            }
            set32(file, entries + static_cast<std::size_t>(r) * 12, p.index_times ? static_cast<std::uint32_t>(ticks) : 0);
            set32(file, entries + static_cast<std::size_t>(r) * 12 + 4, count);
            set32(file, entries + static_cast<std::size_t>(r) * 12 + 8, static_cast<std::uint32_t>(data - start));
        }
    }
    file[7] = static_cast<std::uint8_t>(last);
    return file;
}

// A folder of KryoFlux stream files of the same dump. With a lead-in, each
// stream begins that fraction of a revolution before its first index (as a
// drive does, reading from wherever it was): the end of the first
// revolution, damaged as that revolution is or as `lead` says.
void make_kryoflux(const fs::path& folder, const std::map<side_key, bytes>& sides, const perturbation& p,
                   double lead_in = 0, const std::optional<perturbation>& lead = std::nullopt,
                   const std::string& prefix = "track") {
    fs::create_directories(folder);
    std::mt19937 random(11);
    constexpr double tick = 1.0e9 / (48054857.142857 / 2.0);
    for (const auto& [key, cells] : sides) {
        bytes s;
        const auto oob = [&](std::uint8_t kind, const bytes& payload) {
            s.insert(s.end(), {0x0D, kind});
            put_le16(s, static_cast<unsigned>(payload.size()));
            s.insert(s.end(), payload.begin(), payload.end());
        };
        oob(0x04, {'n', 'a', 'm', 'e', '=', 't', 'e', 's', 't', 0});
        std::uint32_t pos = 0;  // in-band bytes
        for (int r = lead_in > 0 ? -1 : 0; r < p.revolutions; ++r) {
            std::vector<std::uint32_t> flux =
                revolution_flux(cells, r < 0 && lead ? *lead : p, key.first, key.second, std::max(r, 0), random);
            if (r < 0) {
                double total = 0;
                for (const std::uint32_t ns : flux) { total += ns; }
                double before = 0;
                std::size_t from = 0;
                while (from < flux.size() && before < total * (1 - lead_in)) { before += flux[from++]; }
                flux.erase(flux.begin(), flux.begin() + static_cast<std::ptrdiff_t>(from));
            } else {
                bytes index;
                put_le32(index, pos);
                put_le32(index, 0);
                put_le32(index, 0);
                oob(0x02, index);
            }
            for (const std::uint32_t ns : flux) {
                auto t = static_cast<std::uint32_t>(ns / tick + 0.5);
                while (t >= 0x10000) {
                    s.push_back(0x0B);
                    ++pos;
                    t -= 0x10000;
                }
                if (t >= 0x0E && t <= 0xFF) {
                    s.push_back(static_cast<std::uint8_t>(t));
                    pos += 1;
                } else if (t < 0x800) {
                    s.push_back(static_cast<std::uint8_t>(t >> 8));
                    s.push_back(static_cast<std::uint8_t>(t));
                    pos += 2;
                } else {
                    s.insert(s.end(), {0x0C, static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)});
                    pos += 3;
                }
            }
        }
        bytes end;
        put_le32(end, pos);
        put_le32(end, 0);
        oob(0x03, end);
        oob(0x0D, {0x0D, 0x0D, 0x0D, 0x0D});
        char name[32];
        std::snprintf(name, sizeof name, "%02d.%d.raw", key.first, key.second);
        write_bytes(folder / (prefix + name), s);
    }
}

// An HFE of the same cells: sides in alternating 256-byte halves of
// 512-byte blocks, each byte's first cell in bit 0. With a rotation, each
// side's buffer begins that many bytes after the index, so that a sector
// runs across its end; version 3 marks the index where it falls, with its
// opcode.
bytes make_hfe(const std::map<side_key, bytes>& sides, int rotation = 0, bool v3 = false) {
    int tracks = 0;
    for (const auto& entry : sides) { tracks = std::max(tracks, entry.first.first + 1); }
    bytes file(1024, 0xFF);
    const std::string mark = v3 ? "HXCHFEV3" : "HXCPICFE";
    std::copy(mark.begin(), mark.end(), file.begin());
    file[8] = 0;
    file[9] = static_cast<std::uint8_t>(tracks);
    file[10] = 2;
    file[11] = 0;
    file[12] = 250;
    file[13] = 0;
    file[14] = 44;
    file[15] = 1;
    file[16] = 7;
    file[18] = 1;
    file[19] = 0;
    const auto reverse = [](std::uint8_t b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) { r = static_cast<std::uint8_t>(r | (((b >> i) & 1U) << (7 - i))); }
        return r;
    };
    // A side's bytes as stored: rotated, reversed, the index opcode in place.
    const auto stored = [&](const bytes& cells) {
        const std::size_t turn = static_cast<std::size_t>(rotation) % cells.size();
        bytes out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t at = (i + turn) % cells.size();
            if (v3 && turn != 0 && at == 0) { out.push_back(0x8F); }  // SETINDEX
            out.push_back(reverse(cells[at]));
        }
        return out;
    };
    for (int c = 0; c < tracks; ++c) {
        const bytes s0 = stored(sides.at({c, 0}));
        const bytes s1 = sides.contains({c, 1}) ? stored(sides.at({c, 1})) : bytes{};
        const std::size_t side_bytes = std::max(s0.size(), s1.size());
        const std::size_t blocks = (side_bytes + 255) / 256;
        const std::size_t offset = file.size();
        file[512 + static_cast<std::size_t>(c) * 4] = static_cast<std::uint8_t>(offset / 512);
        file[512 + static_cast<std::size_t>(c) * 4 + 1] = static_cast<std::uint8_t>(offset / 512 >> 8);
        file[512 + static_cast<std::size_t>(c) * 4 + 2] = static_cast<std::uint8_t>(side_bytes * 2);
        file[512 + static_cast<std::size_t>(c) * 4 + 3] = static_cast<std::uint8_t>(side_bytes * 2 >> 8);
        file.resize(offset + blocks * 512, 0);
        for (std::size_t i = 0; i < side_bytes; ++i) {
            const std::size_t at = offset + (i / 256) * 512 + i % 256;
            file[at] = i < s0.size() ? s0[i] : 0x55;
            file[at + 256] = i < s1.size() ? s1[i] : 0x55;
        }
    }
    return file;
}

class FluxImages : public ::testing::Test {
protected:
    // One clock for every run, so that discs written a second apart (a
    // slow sanitizer build) carry the same date stamps.
    void SetUp() override { ::setenv("SOURCE_DATE_EPOCH", "1057062896", 1); }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }
    int run(const std::vector<std::string>& args, const std::vector<int>& keys = {}) {
        key_script script(keys);
        output_capture capture;
        const int code = run_command_line(args);
        machine_end_operation();
        out = capture.out();
        err = capture.err();
        return code;
    }
    // The program's own IMD of a disc with files on several tracks, and
    // floptool's HxC MFM encoding of it: disc.imd, of INIT's medium 3 (77
    // cylinders, both sides), or disc1.imd (40 cylinders) and disc2.imd (70,
    // one side).
    void make_disc(int medium = 3) {
        const std::string name = medium == 3 ? "disc" : "disc" + std::to_string(medium);
        const std::string work = medium == 3 ? "work" : "work" + std::to_string(medium);
        m.map('A', name + ".imd");
        ASSERT_EQ(run({"kov", "INIT", "A", "/" + std::to_string(medium), "/Q"}, {key_enter}), 0) << err;
        fs::create_directories(m.path(work));
        std::string text;
        for (int i = 0; i < 1500; ++i) { text += "line " + std::to_string(i * 7919 % 100003) + " of the long file\n"; }
        write_text_file(m.path("LONG.txt"), text);
        write_text_file(m.path("SHORT.txt"), "short\n");
        ASSERT_EQ(run({"kov", "CI", "LONG.txt", work, "/T", "/Q"}), 0) << err;
        ASSERT_EQ(run({"kov", "CI", "SHORT.txt", work, "/T", "/Q"}), 0) << err;
        ASSERT_EQ(run({"kov", "D2Y", work, "A:", "/Q"}), 0) << err;
        const std::string command = "floptool flopconvert imd mfm " + m.path(name + ".imd").string() + " " +
                                    m.path(name + ".mfm").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        sides = mfm_sides(read_bytes(m.path(name + ".mfm")));
        ASSERT_EQ(sides.size(), medium == 3 ? 154U : medium == 1 ? 80U : 70U);
    }
    // Every sector of the disc in drive A (sector numbers 0..31 tried), with its read status.
    read_sectors sectors_of(const fs::path& image) { return sectors_in_drive_a(m, image, 77); }
    std::string catalog(const fs::path& image) {
        m.map('A', image);
        EXPECT_EQ(run({"kov", "YUFCAT", "A:"}), 0) << err;
        return out;
    }
    // Y2D of the whole disc into a fresh KOV directory: the files it made
    // (the index by its size: it holds the time of the copy).
    std::map<std::string, bytes> copied(const fs::path& image, const std::string& dir, bool salvage = false) {
        m.map('A', image);
        fs::create_directories(m.path(dir));
        output.salvage = salvage;  // (--salvage) after the map, which starts a fresh machine
        run({"kov", "Y2D", "A:", dir, "/Q"});
        output.salvage = false;
        std::map<std::string, bytes> files;
        for (const auto& e : fs::directory_iterator(m.path(dir))) {
            const std::string name = e.path().filename().string();
            files[name] = read_bytes(e.path());
            if (name == "KOVYUF.DIR") { files[name] = bytes(files[name].size()); }
        }
        return files;
    }

    test_machine m;
    std::string out, err;
    std::map<side_key, bytes> sides;
};

TEST_F(FluxImages, BitstreamImagesReadAsTheImd) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const auto imd = sectors_of(m.path("disc.imd"));
    ASSERT_EQ(imd.size(), 77U * 2 * 16);
    write_bytes(m.path("disc.hfe"), make_hfe(sides));
    for (const char* name : {"disc.mfm", "disc.hfe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sectors_of(m.path(name)), imd);
        EXPECT_EQ(catalog(m.path(name)), catalog(m.path("disc.imd")));
    }
    // An HxC MFM bitstream is write-protected; an HFE that decodes cleanly
    // is written, and reads back as the IMD given the same copy.
    m.map('A', m.path("disc.mfm"));
    EXPECT_NE(run({"kov", "D2Y", "work", "A:", "/Q"}), 0);
    EXPECT_NE(err.find("HxC MFM"), std::string::npos) << err;
    m.map('A', m.path("disc.hfe"));
    EXPECT_EQ(run({"kov", "D2Y", "work", "A:", "/Q"}), 0) << err;
    m.map('A', m.path("disc.imd"));
    EXPECT_EQ(run({"kov", "D2Y", "work", "A:", "/Q"}), 0) << err;
    EXPECT_EQ(sectors_of(m.path("disc.hfe")), sectors_of(m.path("disc.imd")));
}

TEST_F(FluxImages, PerturbedDumpsReadAsTheImdWithOnlyTheDamagedSectorsFailed) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    // Per medium: its sides, its IMD's sectors, catalog and files.
    struct disc {
        std::map<side_key, bytes> sides;
        read_sectors imd;
        std::string catalog;
        std::map<std::string, bytes> files;
    };
    std::map<int, disc> discs;
    for (const int medium : {3, 1, 2}) {
        make_disc(medium);
        const fs::path imd = m.path(medium == 3 ? "disc.imd" : "disc" + std::to_string(medium) + ".imd");
        disc& d = discs[medium];
        d.sides = sides;
        d.imd = sectors_of(imd);
        d.catalog = catalog(imd);
        d.files = copied(imd, "from_imd" + std::to_string(medium));
        ASSERT_GE(d.files.size(), 3U);
    }
    // Sector numbers as the disc has them: take two on tracks the long file uses.
    const int first = std::get<2>(discs[3].imd.begin()->first);
    const std::vector<perturbation> cases = {
        {"exact", 1.0, 0, {}, {}},
        {"slow", 1.03, 150, {}, {}},
        {"fast", 0.97, 150, {}, {}},
        {"jitter", 1.0, 350, {}, {}},
        {"damaged", 1.02, 200, {{3, 0, first + 4}}, {{4, 1, first + 9}}},
        // Lost first, in the middle and last on its track: in sector order,
        // the first revolution's sectors are whole and numbered without a hole.
        {"lost", 1.0, 150, {}, {}, {{5, 0, first}, {5, 1, first + 4}, {6, 0, first + 15}}},
        // The label (sector 0) damaged in every revolution: only it fails.
        {"bad label", 1.0, 150, {}, {{0, 0, first}}},
        // Damaged in every revolution, each time elsewhere in its data: the
        // majority of the copies' bits reads.
        {.name = "scattered", .jitter_ns = 150, .forms = scp_file, .scattered_damage = {{7, 1, first + 2}}},
        // Heavy jitter (normal, as a worn disc or a poor drive gives), 5
        // revolutions: what one revolution misses, another reads.
        {.name = "gauss225", .jitter_ns = 225, .gaussian = true, .revolutions = 5, .forms = scp_file | kf_lead_in,
         .first_revolution_whole = false},
        {.name = "gauss250", .jitter_ns = 250, .gaussian = true, .revolutions = 5, .forms = scp_file | kf_lead_in,
         .first_revolution_whole = false},
        {.name = "slow_gauss250", .speed = 1.03, .jitter_ns = 250, .gaussian = true, .revolutions = 5,
         .forms = scp_file | kf_folder, .first_revolution_whole = false},
        // A 1.2 MB drive at 360 rpm reading a double-density disc: cells of
        // 1.667 us, said by the index times (and the SCP header).
        {.name = "rpm360", .speed = 300.0 / 360.0, .jitter_ns = 150, .rpm_360 = true, .forms = scp_file | kf_folder},
        {.name = "rpm360_by_header", .speed = 300.0 / 360.0, .jitter_ns = 150, .rpm_360 = true, .index_times = false,
         .forms = scp_file},
        // A 40-track disc dumped in an 80-track drive without double-stepping.
        {.name = "double_step_twice", .jitter_ns = 100, .medium = 1, .tracks = layout::double_step_twice,
         .forms = scp_file | kf_folder | hfe_v1},
        {.name = "double_step_blank", .jitter_ns = 100, .medium = 1, .tracks = layout::double_step_blank,
         .forms = scp_file | kf_folder},
        // One side, the SCP's tracks numbered C (an older layout).
        {.name = "consecutive", .jitter_ns = 100, .medium = 2, .tracks = layout::consecutive, .forms = scp_file},
        // HFE buffers that begin in the middle of a sector.
        {.name = "rotated_hfe", .forms = hfe_v1 | hfe_v3, .hfe_rotation = 3000},
    };
    for (const perturbation& p : cases) {
        SCOPED_TRACE(p.name);
        const disc& d = discs.at(p.medium);
        const std::map<side_key, bytes> dumped = dumped_sides(d.sides, p.tracks);
        std::vector<fs::path> images;
        if ((p.forms & scp_file) != 0) {
            images.push_back(m.path(std::string(p.name) + ".scp"));
            write_bytes(images.back(), make_scp(dumped, p));
        }
        const fs::path kf = m.path(std::string(p.name) + "_kf");
        // Stream files of the prefix the user chose: named by the folder and by a file of it.
        if ((p.forms & (kf_file | kf_folder)) != 0) { make_kryoflux(kf, dumped, p, 0, std::nullopt, "disk"); }
        if ((p.forms & kf_file) != 0) { images.push_back(kf / "disk05.1.raw"); }
        if ((p.forms & kf_folder) != 0) { images.push_back(kf); }
        if ((p.forms & kf_lead_in) != 0) {
            images.push_back(m.path(std::string(p.name) + "_lead_in"));
            make_kryoflux(images.back(), dumped, p, 0.4);
        }
        for (const bool v3 : {false, true}) {
            if ((p.forms & (v3 ? hfe_v3 : hfe_v1)) != 0) {
                images.push_back(m.path(std::string(p.name) + (v3 ? "_v3.hfe" : "_v1.hfe")));
                write_bytes(images.back(), make_hfe(dumped, p.hfe_rotation, v3));
            }
        }
        int form = 0;
        for (const fs::path& image : images) {
            SCOPED_TRACE(image.string());
            ++form;
            const read_sectors got = sectors_of(image);
            std::set<std::tuple<int, int, int>> failed;
            for (const auto& [at, read] : d.imd) {
                const auto it = got.find(at);
                if (it == got.end() || it->second.first != bios_ok) {
                    failed.insert(at);
                    if (it != got.end()) { EXPECT_EQ(it->second.first, bios_data_error); }
                } else {
                    EXPECT_EQ(it->second.second, read.second);
                }
            }
            EXPECT_EQ(failed, p.every_revolution_damage);
            EXPECT_EQ(got.size(), d.imd.size());  // nothing more either: no second side, no other cylinder
            const bool stepped = p.tracks == layout::double_step_twice || p.tracks == layout::double_step_blank;
            if (p.every_revolution_damage.empty()) {
                EXPECT_EQ(catalog(image), d.catalog);
                // Said once, on standard error, by a dump made without double-stepping alone.
                const std::string stepping = "without double-stepping";
                EXPECT_EQ(err.find(stepping) != std::string::npos, stepped) << err;
                EXPECT_EQ(err.find(stepping), err.rfind(stepping)) << err;
                EXPECT_TRUE(copied(image, std::string(p.name) + "_copy" + std::to_string(form)) == d.files);
            }
            if (stepped) {
                // The map and the JSON document see the 40-cylinder disc, whole.
                m.map('A', image);
                output.map = true;
                run({"kov", "YUFCAT", "A:", "/Q"});
                output.map = false;
                EXPECT_NE(out.find(", 0 unreadable.\n"), std::string::npos) << out;
                output.json = true;
                run({"kov", "YUFCAT", "A:"});
                output.json = false;
                const nlohmann::json doc = nlohmann::json::parse(out);
                ASSERT_TRUE(doc.contains("sectors")) << out;
                EXPECT_EQ(doc["sectors"]["good"], doc["sectors"]["total"]);
                EXPECT_EQ(doc["sectors"]["failed"], nlohmann::json::array());
                EXPECT_EQ(doc["sectors"]["every_other_track"], true);
                // An HFE of it is not rewritten: its tracks are not the disc's cylinders.
                if (image.extension() == ".hfe") {
                    m.map('A', image);
                    EXPECT_NE(run({"kov", "D2Y", "work1", "A:", "/Q"}), 0);
                    EXPECT_NE(err.find("dumped without double-stepping, which the program does not rewrite"),
                              std::string::npos)
                        << err;
                }
            }
            m.map('A', image);
            if (disk_medium* medium = floppy_medium(0); medium != nullptr) {
                EXPECT_EQ(medium->every_other_track(), stepped);
                for (const auto& [c, h, r] : p.first_revolution_damage) {
                    EXPECT_EQ(medium->sector_quality(c, h, r), read_quality::recovered);
                }
                for (const auto& [c, h, r] : p.first_revolution_lost) {
                    EXPECT_EQ(medium->sector_quality(c, h, r), read_quality::recovered);
                }
                for (const auto& [c, h, r] : p.scattered_damage) {
                    EXPECT_EQ(medium->sector_quality(c, h, r), read_quality::recovered);
                }
                for (const auto& [c, h, r] : p.every_revolution_damage) {
                    EXPECT_EQ(medium->sector_quality(c, h, r), read_quality::failed);
                }
                // Each track's order is the one its sectors pass the index
                // in, also where one read only in a later revolution (an
                // HFE's buffer that begins elsewhere has its own start).
                for (const auto& [side, cells] : p.hfe_rotation == 0 ? d.sides : std::map<side_key, bytes>{}) {
                    std::vector<int> passing;
                    for (const auto& s : disc_media::mfm_decode_track(cells, cells.size() * 8)) { passing.push_back(s.sector); }
                    ASSERT_EQ(medium->track_order(side.first, side.second), passing) << side.first << "/" << side.second;
                }
                // Every other sector read whole in the first revolution.
                for (const auto& entry : d.imd) {
                    const auto& at = entry.first;
                    if (!p.first_revolution_damage.contains(at) && !p.first_revolution_lost.contains(at) &&
                        !p.every_revolution_damage.contains(at) && !p.scattered_damage.contains(at)) {
                        const auto [c, h, r] = at;
                        const read_quality q = medium->sector_quality(c, h, r);
                        if (p.first_revolution_whole) {
                            ASSERT_EQ(q, read_quality::good) << c << "/" << h << "/" << r;
                        } else {
                            ASSERT_NE(q, read_quality::failed) << c << "/" << h << "/" << r;
                        }
                    }
                }
            }
            machine_end_operation();
        }
    }
}

// A KryoFlux folder named on the command line, as a folder (also written as
// a directory, with its final slash) or by its first file, is the disc; a
// folder that is a KOV directory as well stays the KOV directory.
TEST_F(FluxImages, AKryofluxFolderNamedInPlaceOfADriveIsTheDisc) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const std::string imd_catalog = catalog(m.path("disc.imd"));
    const perturbation exact{"exact", 1.0, 0, {}, {}};
    make_kryoflux(m.path("kf"), sides, exact);
    machine().drive_path[0].clear();  // the command line puts the disc in a drive
    m.apply();
    for (const std::string& named : {m.path("kf").string(), m.path("kf").string() + "/", std::string("kf/"),
                                     (m.path("kf") / "track00.0.raw").string()}) {
        SCOPED_TRACE(named);
        EXPECT_EQ(run({"kov", "YUFCAT", named}), 0) << err;
        EXPECT_EQ(out, imd_catalog);
    }
    make_kryoflux(m.path("both"), sides, exact);
    write_text_file(m.path("ONE.txt"), "one\n");
    ASSERT_EQ(run({"kov", "CI", "ONE.txt", "both", "/T", "/Q"}), 0) << err;
    for (const std::string named : {"both", "both/"}) {
        SCOPED_TRACE(named);
        EXPECT_EQ(run({"kov", "YUFCAT", named}), 0) << err;
        EXPECT_NE(out.find("ONE"), std::string::npos) << out;
        EXPECT_NE(out, imd_catalog);
    }
}

// A KryoFlux track source as it is, counting what the medium asks of it.
class counting_source final : public disc_media::track_source {
public:
    explicit counting_source(std::unique_ptr<disc_media::track_source> inner, int& whole_tracks, int& first_revolutions)
        : inner_(std::move(inner)), whole_tracks_(whole_tracks), first_revolutions_(first_revolutions) {}
    bool read_track(int c, int h, disc_media::track_cells& out) override {
        ++whole_tracks_;
        return inner_->read_track(c, h, out);
    }
    bool read_first_revolution(int c, int h, disc_media::track_cells& out) override {
        const bool given = inner_->read_first_revolution(c, h, out);
        if (given) { ++first_revolutions_; }
        return given;
    }

private:
    std::unique_ptr<disc_media::track_source> inner_;
    int& whole_tracks_;
    int& first_revolutions_;
};

// The same source with no first revolution apart: every track takes the whole pass.
class whole_pass_source final : public disc_media::track_source {
public:
    explicit whole_pass_source(std::unique_ptr<disc_media::track_source> inner) : inner_(std::move(inner)) {}
    bool read_track(int c, int h, disc_media::track_cells& out) override { return inner_->read_track(c, h, out); }

private:
    std::unique_ptr<disc_media::track_source> inner_;
};

// A KryoFlux track is decoded from its first revolution alone when that
// leaves no doubt, and the sectors, their bytes and how each came off the
// disc are what the pass over every revolution gives. A stream that begins
// before its first index is read from that index; a sector damaged only in
// the stretch before it is still good, as the whole pass has it too.
TEST_F(FluxImages, KryofluxTracksAreDecodedFromTheFirstRevolutionAsTheWholePassDecodesThem) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const auto imd = sectors_of(m.path("disc.imd"));
    ASSERT_FALSE(imd.empty());
    const int first = std::get<2>(imd.begin()->first);
    struct dump {
        perturbation p;
        double lead_in;
        std::optional<perturbation> lead;
        std::set<side_key> doubtful;  // the tracks whose first revolution leaves a doubt
    };
    const perturbation clean{"clean", 1.0, 150, {}, {}};
    // The last sector of track 2/0 lies in the stretch before the index,
    // with its data field noise there only.
    const perturbation lead_damage{"lead", 1.0, 150, {}, {{2, 0, first + 15}}};
    const std::vector<dump> dumps = {
        {clean, 0, std::nullopt, {}},
        {clean, 0.4, lead_damage, {}},
        {{"damaged", 1.02, 200, {{3, 0, first + 4}}, {{4, 1, first + 9}}, {{5, 1, first}}}, 0.3, std::nullopt,
         {{3, 0}, {4, 1}, {5, 1}}},
    };
    for (const dump& d : dumps) {
        const fs::path folder = m.path(std::string(d.p.name) + "_" + std::to_string(d.lead_in) + "_kf");
        SCOPED_TRACE(folder.string());
        make_kryoflux(folder, sides, d.p, d.lead_in, d.lead);
        std::string damage;
        int whole_tracks = 0;
        int first_revolutions = 0;
        auto fast = disc_media::make_track_medium(
            std::make_unique<counting_source>(disc_media::open_kryoflux(folder.string(), damage), whole_tracks,
                                              first_revolutions),
            "test");
        auto whole = disc_media::make_track_medium(
            std::make_unique<whole_pass_source>(disc_media::open_kryoflux(folder.string(), damage)), "test");
        ASSERT_TRUE(damage.empty()) << damage;
        int good = 0;
        for (int c = 0; c < 77; ++c) {
            for (int h = 0; h < 2; ++h) {
                for (int r = 0; r < 32; ++r) {
                    bytes a(256);
                    bytes b(256);
                    ASSERT_EQ(fast->read(c, h, r, 1, a), whole->read(c, h, r, 1, b)) << c << "/" << h << "/" << r;
                    ASSERT_EQ(a, b) << c << "/" << h << "/" << r;
                    const read_quality q = fast->sector_quality(c, h, r);
                    ASSERT_EQ(q, whole->sector_quality(c, h, r)) << c << "/" << h << "/" << r;
                    good += q == read_quality::good ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(good, 2464 - static_cast<int>(d.p.first_revolution_damage.size() +
                                                d.p.every_revolution_damage.size() +
                                                d.p.first_revolution_lost.size()));
        EXPECT_EQ(first_revolutions, 154);
        EXPECT_EQ(whole_tracks, static_cast<int>(d.doubtful.size()));
        if (d.lead) { EXPECT_EQ(fast->sector_quality(2, 0, first + 15), read_quality::good); }
    }
}

// What the user sees of a dump with a sector read whole only in a later
// revolution and one that no revolution reads: the map marks the first `~`
// (with its key entry and figure) and the second `!`, and the JSON document
// lists both by logical sector, also when the dump is compressed; the IMD
// of the same disc shows neither.
TEST_F(FluxImages, TheMapAndTheJsonShowRecoveredAndFailedSectors) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const auto imd = sectors_of(m.path("disc.imd"));
    const int first = std::get<2>(imd.begin()->first);
    const perturbation p{"damaged", 1.02, 200, {{3, 0, first + 4}}, {{4, 1, first + 9}}};
    write_bytes(m.path("damaged.scp"), make_scp(sides, p));
    // Logical sectors: 16 to a track, the tracks of a cylinder side by side.
    const unsigned recovered = (3 * 2 + 0) * 16 + 4;
    const unsigned failed = (4 * 2 + 1) * 16 + 9;

    m.map('A', m.path("damaged.scp"));
    output.map = true;
    run({"kov", "YUFCAT", "A:", "/Q"});
    output.map = false;
    const std::string map = out;
    EXPECT_NE(map.find("\n    96    3    0  "), std::string::npos) << map;
    const auto row_of = [&](unsigned sector) {
        char start[32];
        std::snprintf(start, sizeof start, "\n%6u  %3u %4u  ", sector / 16 * 16, sector / 32, sector / 16 % 2);
        const std::size_t at = map.find(start);
        return at == std::string::npos ? std::string() : map.substr(at + std::strlen(start), 16);
    };
    ASSERT_EQ(row_of(recovered).size(), 16U) << map;
    EXPECT_EQ(row_of(recovered)[recovered % 16], '~') << map;
    EXPECT_EQ(row_of(failed)[failed % 16], '!') << map;
    EXPECT_EQ(std::count(map.begin(), map.end(), '~'), 2) << map;  // the sector and its key entry
    EXPECT_NE(map.find("  ~ recovered from a later revolution\n"), std::string::npos) << map;
    EXPECT_NE(map.find(", 1 unreadable, 1 recovered from a later revolution.\n"), std::string::npos) << map;

    output.json = true;
    run({"kov", "YUFCAT", "A:"});
    output.json = false;
    const nlohmann::json doc = nlohmann::json::parse(out);
    ASSERT_TRUE(doc.contains("sectors")) << out;
    EXPECT_EQ(doc["sectors"]["total"], 2464);
    EXPECT_EQ(doc["sectors"]["good"], 2462);
    EXPECT_EQ(doc["sectors"]["recovered"], nlohmann::json::array({recovered}));
    EXPECT_EQ(doc["sectors"]["failed"], nlohmann::json::array({failed}));

    // The same dump compressed (gzip and bzip2 share the wrapper): the disc
    // inside still tells how its sectors came.
    const fs::path packed = m.path("damaged.scp.gz");
    ASSERT_EQ(std::system(("gzip -1 -c " + m.path("damaged.scp").string() + " >" + packed.string()).c_str()), 0);
    m.map('A', packed);
    output.map = true;
    run({"kov", "YUFCAT", "A:", "/Q"});
    output.map = false;
    EXPECT_EQ(out, map);
    output.json = true;
    run({"kov", "YUFCAT", "A:"});
    output.json = false;
    const nlohmann::json packed_doc = nlohmann::json::parse(out);
    ASSERT_TRUE(packed_doc.contains("sectors")) << out;
    EXPECT_EQ(packed_doc["sectors"], doc["sectors"]);

    m.map('A', m.path("disc.imd"));
    output.map = true;
    run({"kov", "YUFCAT", "A:", "/Q"});
    output.map = false;
    EXPECT_EQ(out.find('~'), std::string::npos) << out;
    EXPECT_NE(out.find(", 0 unreadable.\n"), std::string::npos) << out;
    output.json = true;
    run({"kov", "YUFCAT", "A:"});
    output.json = false;
    EXPECT_FALSE(nlohmann::json::parse(out).contains("sectors")) << out;
}

// A dump whose label no revolution reads, every other sector good: the
// listing names the sector, the map draws the disc with what the label
// would have said as `?`, and the JSON document keeps the sectors' states.
TEST_F(FluxImages, ADumpWhoseLabelCannotBeReadIsNamedMappedAndCounted) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const int first = std::get<2>(sectors_of(m.path("disc.imd")).begin()->first);
    write_bytes(m.path("label.scp"), make_scp(sides, {"bad label", 1.0, 150, {}, {{0, 0, first}}}));
    m.map('A', m.path("label.scp"));
    const std::string said = "A read error has occurred.\n"
                             "Sector 0 of the disc in drive A, its label, cannot be read: the disc is damaged.\n";
    EXPECT_EQ(run({"kov", "YUFCAT", "A:"}), 1);
    EXPECT_EQ(err, said);
    output.map = true;
    EXPECT_EQ(run({"kov", "YUFCAT", "A:", "/Q"}), 1);
    output.map = false;
    EXPECT_EQ(err, said);
    EXPECT_NE(out.find("\n     0    0    0  !???????????????\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 1 unreadable, 2463 not known.\n"), std::string::npos) << out;
    output.json = true;
    EXPECT_EQ(run({"kov", "YUFCAT", "A:"}), 1);
    output.json = false;
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_TRUE(doc["label"].is_null()) << out;
    ASSERT_TRUE(doc.contains("sectors")) << out;
    EXPECT_EQ(doc["sectors"]["good"], 2463);
    EXPECT_EQ(doc["sectors"]["failed"], nlohmann::json::array({0}));
}

// Y2D with --salvage of a dump with one sector no revolution reads: every
// other file is copied as from the IMD, the damaged one is named with its
// sector, and the run fails. Without the option the copy stops at it.
TEST_F(FluxImages, SalvageCopiesTheReadableFilesOfADamagedDump) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    // A third file after LONG, so that one comes after the damaged file.
    write_text_file(m.path("LAST.txt"), "last\n");
    ASSERT_EQ(run({"kov", "CI", "LAST.txt", "work", "/T", "/Q"}), 0) << err;
    ASSERT_EQ(run({"kov", "D2Y", "work", "A:", "/Q"}), 0) << err;  // appended to the disc
    ASSERT_EQ(std::system(("floptool flopconvert imd mfm " + m.path("disc.imd").string() + " " +
                           m.path("disc.mfm").string() + " >/dev/null 2>&1").c_str()), 0);
    sides = mfm_sides(read_bytes(m.path("disc.mfm")));
    auto imd_files = copied(m.path("disc.imd"), "from_imd");
    const int first = std::get<2>(sectors_of(m.path("disc.imd")).begin()->first);
    write_bytes(m.path("damaged.scp"), make_scp(sides, {"damaged", 1.0, 150, {}, {{4, 1, first + 9}}}));

    auto stopped = copied(m.path("damaged.scp"), "stopped");
    EXPECT_NE(err.find("the copy stopped there"), std::string::npos) << err;
    EXPECT_FALSE(stopped.contains("LAST"));

    auto salvaged = copied(m.path("damaged.scp"), "salvaged", true);
    const unsigned failed = (4 * 2 + 1) * 16 + 9;
    EXPECT_NE(err.find("Files left out, with the sectors that could not be read:\n\"LONG\": sector " +
                       std::to_string(failed) + "\n"),
              std::string::npos)
        << err;
    imd_files.erase("LONG");
    salvaged.erase("KOVYUF.DIR");  // one entry fewer
    imd_files.erase("KOVYUF.DIR");
    EXPECT_TRUE(salvaged == imd_files);
    EXPECT_TRUE(salvaged.contains("LAST"));
}

// A dump that lacks a track, or has one cut short or damaged: the sectors
// it takes fail and nothing else, and the message of the copy that meets
// them names the file or the track header, not only the disc's status.
TEST_F(FluxImages, AMissingOrDamagedTrackIsNamedInTheMessageOfItsSectors) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const auto imd = sectors_of(m.path("disc.imd"));
    const perturbation clean{"clean", 1.0, 150, {}, {}};
    const auto y2d_error = [&](const fs::path& image, const std::string& dir) {
        copied(image, dir);
        return err;
    };
    // A track file missing: that side fails, every other sector reads.
    make_kryoflux(m.path("missing"), sides, clean);
    fs::remove(m.path("missing/track05.1.raw"));
    const auto got = sectors_of(m.path("missing"));
    for (const auto& [at, read] : imd) {
        const bool lost = std::get<0>(at) == 5 && std::get<1>(at) == 1;
        EXPECT_EQ(got.contains(at), !lost);
        if (!lost && got.contains(at)) { EXPECT_EQ(got.at(at).second, read.second); }
    }
    EXPECT_NE(y2d_error(m.path("missing"), "from_missing")
                  .find("(cylinder 5, head 1, sector " + std::to_string(std::get<2>(imd.begin()->first)) +
                        ") cannot be read (no address mark: the dump has no track file track05.1.raw);"),
              std::string::npos)
        << err;
    // One cut short: its stream ends in the middle of the track.
    make_kryoflux(m.path("short"), sides, clean);
    const bytes whole = read_bytes(m.path("short/track05.1.raw"));
    write_bytes(m.path("short/track05.1.raw"), bytes(whole.begin(), whole.begin() + 3000));
    EXPECT_NE(y2d_error(m.path("short"), "from_short")
                  .find(": the track file track05.1.raw is cut short or damaged (a stream that never ends));"),
              std::string::npos)
        << err;
    // The folder without its first file is still the dump; the listing says why it cannot be read.
    make_kryoflux(m.path("no_first"), sides, clean);
    fs::remove(m.path("no_first/track00.0.raw"));
    machine().drive_path[0].clear();
    m.apply();
    for (const fs::path& named : {m.path("no_first"), m.path("no_first/track01.0.raw")}) {
        SCOPED_TRACE(named.string());
        EXPECT_EQ(run({"kov", "YUFCAT", named.string()}), 1);
        EXPECT_EQ(err, "Cannot access disc!\nThe disc in drive A cannot be read at cylinder 0, head 0: the dump has "
                       "no track file track00.0.raw.\n");
        machine().drive_path[0].clear();
        m.apply();
    }
    // An SCP whose track header for cylinder 5, head 1 (entry 11) has lost its mark.
    bytes scp = make_scp(sides, clean);
    scp.at(le32(scp, 16 + 11 * 4)) = 'X';
    write_bytes(m.path("header.scp"), scp);
    EXPECT_NE(y2d_error(m.path("header.scp"), "from_header")
                  .find("(no address mark: the header of track 11 of the SCP file is damaged (no TRK mark));"),
              std::string::npos)
        << err;
}

// Files that are no dump, named in place of a drive, and dumps that are not
// what the program reads, as the real program says it.
TEST_F(FluxImages, WhatIsNotADumpOfAYufDiscSaysWhatItIs) {
    const auto run_binary = [&](const std::string& arguments) {
        const std::string command = "cd '" + m.root().string() + "' && '" KOV_BINARY "' " + arguments +
                                    " </dev/null >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        const bytes e = read_bytes(m.path("stderr.txt"));
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(e.begin(), e.end())};
    };
    write_bytes(m.path("empty.scp"), {});
    write_bytes(m.path("short.scp"), {'S', 'C', 'P', 0x19});
    write_text_file(m.path("text.scp"), "not a dump at all\n");
    write_bytes(m.path("zero.hfe"), bytes(600, 0));
    write_bytes(m.path("disk00.0.raw"), {'X', 'X', 'X', 'X'});
    write_text_file(m.path("notes.txt"), "some notes\n");
    struct named_case {
        const char* arguments;
        const char* err;
    };
    const named_case cases[] = {
        {"YUFCAT empty.scp", "Cannot use empty.scp: it is empty, not an SCP flux image.\n"},
        {"Y2D short.scp out", "Cannot use short.scp: it is 4 bytes long, too short for an SCP flux image (its header "
                              "alone is 16 bytes): the file is cut short.\n"},
        {"YUFCAT text.scp", "Cannot use text.scp: it is not an SCP flux image: it does not begin with the letters "
                            "SCP.\n"},
        {"VERIFY zero.hfe", "Cannot use zero.hfe: it is not an HFE image: it does not begin with HXCPICFE or "
                            "HXCHFEV3.\n"},
        {"YUFCAT disk00.0.raw", "Cannot use disk00.0.raw: it is not a KryoFlux stream file: it does not begin with "
                                "a stream information or device block.\n"},
        {"Y2D notes.txt out", "Invalid parameter value!\nCannot use notes.txt: it is not a disc image (IMD, EDSK, "
                              "CPCEMU DSK, LDBS, HFE, SCP, KryoFlux stream, HxC MFM, a kind libdsk reads such as "
                              "TeleDisk, or a YUF disc of 256-byte sectors as a flat file).\n"},
    };
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [code, said] = run_binary(c.arguments);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(said, c.err);
    }

    // A PC disc (nine 512-byte sectors a track) dumped as flux: named as a
    // dump, with a tool that reads flux for the plain image mtools needs.
    std::vector<test::test_sector> pc;
    for (std::uint8_t r = 1; r <= 9; ++r) {
        std::vector<std::uint8_t> data(512, 0xF6);
        if (r == 1) {
            data[510] = 0x55;
            data[511] = 0xAA;
        }
        pc.push_back({0, 0, r, 2, data});
    }
    const test::test_cells track = test::encode_test_track(pc);
    write_bytes(m.path("pc.scp"), make_scp({{{0, 0}, track.bits}}, {"pc", 1.0, 0, {}, {}}));
    const auto [pc_code, pc_said] = run_binary("YUFCAT pc.scp");
    EXPECT_EQ(pc_code, 1);
    EXPECT_EQ(pc_said, "Cannot open file A:KOVYUF.DIR.\n"
                       "The disc in drive A is a flux dump of a FAT disc of 512-byte sectors, not of a YUF disc: use "
                       "mtools for its files, after a tool that reads flux dumps (Greaseweazle's gw convert, for one) "
                       "makes a plain sector image of it.\n");
}

// An SCP whose checksum does not match its bytes: a warning, and the disc
// is read as it is.
TEST_F(FluxImages, AWrongScpChecksumIsAWarning) {
    if (!have_floptool()) { GTEST_SKIP() << "floptool (mame-tools) is not installed"; }
    make_disc();
    const std::string imd_catalog = catalog(m.path("disc.imd"));
    bytes scp = make_scp(sides, {"clean", 1.0, 150, {}, {}});
    std::uint32_t sum = 0;
    for (std::size_t i = 16; i < scp.size(); ++i) { sum += scp[i]; }
    set32(scp, 12, sum);
    write_bytes(m.path("right.scp"), scp);
    EXPECT_EQ(catalog(m.path("right.scp")), imd_catalog);
    EXPECT_EQ(err, "");
    set32(scp, 12, sum + 1);
    write_bytes(m.path("wrong.scp"), scp);
    EXPECT_EQ(catalog(m.path("wrong.scp")), imd_catalog);
    EXPECT_EQ(err, "The disc image " + m.path("wrong.scp").string() +
                       " does not match its SCP checksum: the file may be damaged. It is read all the same; each "
                       "sector's CRC still tells whether it read.\n");
}

}  // namespace
}  // namespace kov::testing
