// Images in the formats libdsk only reads (Apridisk, TeleDisk, CopyQM, QRST)
// whose sizes make libdsk's loaders crash, write past their buffers or
// allocate without bound: the real program refuses each with the
// damaged-image message and exit code 1 before libdsk reads it. Valid images
// of the same formats, close to the refused ones, still open through libdsk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disc/yuf_sectors.h"
#include "faults/fault_support.h"
#include "platform/screen/console.h"
#include "platform/media/image_checks.h"
#include "platform/media/libdsk_image.h"
#include "platform/media/floppy_images.h"
#include "platform/machine.h"
#include "platform/media/image_bytes.h"
#include "support/test_machine.h"

namespace kov::testing {
namespace {


// Contents that are not one byte repeated (which the formats store without data).
bytes plain_sector(std::size_t size) {
    bytes s(size);
    for (std::size_t i = 0; i < size; ++i) { s[i] = static_cast<std::uint8_t>(0x11 + i % 7); }
    return s;
}

// ---- Apridisk: a 128-byte signature, then records of a 16-byte header and data.

constexpr std::uint32_t apr_deleted = 0xE31D0000;
constexpr std::uint32_t apr_sector = 0xE31D0001;
constexpr std::uint32_t apr_comment = 0xE31D0002;
constexpr unsigned apr_stored = 0x9E90;
constexpr unsigned apr_compressed = 0x3E5A;

struct apr_record {
    std::uint32_t type = apr_sector;
    unsigned compression = apr_stored;
    bytes data;
    std::uint8_t sector = 1;
    unsigned cylinder = 0;
    std::uint32_t claimed_size = 0;  // the data size in the header, when not 0
};

bytes apridisk_image(const std::vector<apr_record>& records) {
    bytes image;
    append(image, std::string("ACT Apricot disk image\x1A\x04"));
    image.resize(128, 0);
    for (const apr_record& r : records) {
        put_le32(image, r.type);
        put_le16(image, r.compression);
        put_le16(image, 16);
        put_le32(image, r.claimed_size != 0 ? r.claimed_size : static_cast<std::uint32_t>(r.data.size()));
        image.insert(image.end(), {0, r.sector});  // head, sector
        put_le16(image, r.cylinder);
        append(image, r.data);
    }
    return image;
}

// Compressed data: each run a 16-bit count and the byte it repeats.
bytes apr_runs(std::size_t runs, unsigned count, std::uint8_t byte) {
    bytes data;
    for (std::size_t i = 0; i < runs; ++i) {
        put_le16(data, count);
        data.push_back(byte);
    }
    return data;
}

// A track of `sectors` compressed 512-byte sectors, each its own record.
std::vector<apr_record> apr_track(std::size_t sectors) {
    std::vector<apr_record> track;
    for (std::size_t s = 0; s < sectors; ++s) {
        track.push_back({apr_sector, apr_compressed, apr_runs(1, 512, 0xE5), static_cast<std::uint8_t>(s + 1)});
    }
    return track;
}

// ---- TeleDisk without advanced compression: one side, sectors given as
// their ID fields and the bytes that follow them.


struct td_sector {
    std::uint8_t id;
    std::uint8_t size_code;
    bytes stored;  // length, encoding and data
};

// Stored data of encoding 0 (as they are), 1 (one 2-byte pattern) or 2 (runs).
bytes td_stored(std::uint8_t encoding, const bytes& data) {
    bytes b;
    put_le16(b, static_cast<unsigned>(data.size() + 1));
    b.push_back(encoding);
    append(b, data);
    return b;
}

bytes teledisk_image(const std::vector<td_sector>& track0, const std::string& comment = {}) {
    bytes image;
    append(image, std::string("TD"));
    image.insert(image.end(), {0, 0, 0x15, 0, 0, static_cast<std::uint8_t>(comment.empty() ? 0 : 0x80), 0, 1});
    put_le16(image, teledisk_crc(image));
    if (!comment.empty()) {
        put_le16(image, 0);  // CRC, not checked on loading
        put_le16(image, static_cast<unsigned>(comment.size()));
        image.insert(image.end(), {99, 0, 1, 12, 0, 0});
        append(image, comment);
    }
    image.insert(image.end(), {static_cast<std::uint8_t>(track0.size()), 0, 0, 0});
    for (const td_sector& s : track0) {
        image.insert(image.end(), {0, 0, s.id, s.size_code, 0, 0});
        append(image, s.stored);
    }
    image.insert(image.end(), {0xFF, 0, 0, 0});
    return image;
}

// ---- CopyQM: a 133-byte header whose bytes sum to 0, then runs of data.

struct cqm_geometry {
    unsigned sector_size = 512;
    unsigned sectors = 9;
    unsigned heads = 1;
    std::uint8_t cylinders = 1;
    std::uint32_t crc = 0;  // 0: none
};

bytes copyqm_image(const cqm_geometry& g, const bytes& runs) {
    bytes h(133, 0);
    h[0] = 'C';
    h[1] = 'Q';
    h[2] = 0x14;
    const auto put16 = [&](std::size_t at, unsigned v) {
        h[at] = static_cast<std::uint8_t>(v);
        h[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0x03, g.sector_size);
    put16(0x10, g.sectors);
    put16(0x12, g.heads);
    h[0x5A] = g.cylinders;
    h[0x5B] = g.cylinders;
    put16(0x5C, g.crc & 0xFFFF);
    put16(0x5E, g.crc >> 16);
    h[0x74] = 1;
    std::uint8_t sum = 0;
    for (const std::uint8_t c : h) { sum = static_cast<std::uint8_t>(sum + c); }
    h[0x84] = static_cast<std::uint8_t>(-sum);
    append(h, runs);
    return h;
}

// A run of `count` bytes as they are, or of one byte repeated `count` times.
bytes cqm_literal(const bytes& data) {
    bytes b;
    put_le16(b, static_cast<unsigned>(data.size()));
    append(b, data);
    return b;
}
bytes cqm_repeat(unsigned count, std::uint8_t byte) {
    bytes b;
    put_le16(b, static_cast<unsigned>(-static_cast<int>(count)) & 0xFFFF);
    b.push_back(byte);
    return b;
}
// One track of 9 sectors of 512 bytes: a sector of plain data, the rest blank.
bytes cqm_track() {
    bytes runs = cqm_literal(plain_sector(512));
    append(runs, cqm_repeat(8 * 512, 0xE5));
    return runs;
}
// CopyQM's data CRC of that track, as libdsk computes it (the reflected
// CRC-32 table, indexed by 6 bits only); libdsk refuses a wrong one.
std::uint32_t cqm_track_crc() {
    std::uint32_t crc = 0;
    const auto step = [&](std::uint8_t byte) {
        std::uint32_t e = (byte ^ crc) & 0x3F;
        for (int bit = 0; bit < 8; ++bit) { e = (e & 1) != 0 ? (e >> 1) ^ 0xEDB88320 : e >> 1; }
        crc = e ^ (crc >> 8);
    };
    for (const std::uint8_t c : plain_sector(512)) { step(c); }
    for (int i = 0; i < 8 * 512; ++i) { step(0xE5); }
    return crc;
}

// ---- QRST: a 796-byte header (format 5 is a 160K disc), then tracks.

bytes qrst_image(bool descriptions_end) {
    bytes image;
    append(image, std::string("QRST"));
    image.resize(12, 0);
    image.push_back(5);
    image.resize(0x0F, 0);
    append(image, std::string("test disc"));
    image.resize(0x4B, 0);
    image.resize(796, descriptions_end ? 0 : 'x');
    image.insert(image.end(), {0, 0, 0});  // cylinder 0, head 0, stored as it is
    append(image, plain_sector(8 * 512));
    return image;
}

struct refused_case {
    const char* name;
    bytes image;
    std::string why;
};

std::vector<refused_case> refused_cases() {
    return {
        // libdsk allocates the claimed size and writes its last byte before
        // it checks the allocation.
        {"huge.apr", apridisk_image({{apr_sector, apr_stored, plain_sector(512), 1, 0, 0xFFFFFFF0}}),
         "record runs past the end of the file"},
        {"cut.apr", apridisk_image({{apr_sector, apr_stored, plain_sector(100), 1, 0, 512}}),
         "record runs past the end of the file"},
        {"deleted.apr", apridisk_image({{apr_deleted, apr_stored, {}, 1, 0, 0x7FFFFFFF}}),
         "record runs past the end of the file"},
        // 3 bytes expand to 65535: 6 KB of runs to 128 MB in memory.
        {"text.apr", apridisk_image({{apr_comment, apr_compressed, apr_runs(2000, 65535, 'a')}}),
         "text of 131070000 bytes"},
        {"big.apr", apridisk_image({{apr_sector, apr_compressed, apr_runs(2, 65535, 0xE5)}}), "sector size 131070"},
        {"odd.apr", apridisk_image({{apr_sector, apr_stored, plain_sector(300)}}), "sector size 300"},
        // The loader's count of a track's sectors is 16 bits wide.
        {"crowded.apr", apridisk_image(apr_track(256)), "more than 255 sectors on a track"},
        // 128 << 23 bytes for one sector.
        {"huge.td0", teledisk_image({{1, 23, td_stored(1, {1, 0, 'a', 'b'})}}), "sector size code 23"},
        // A pattern of 512 bytes read into the loader's 257-byte buffer.
        {"pattern.td0", teledisk_image({{1, 2, td_stored(2, [] {
                                               bytes runs{9, 1};
                                               append(runs, plain_sector(512));
                                               return runs;
                                           }())}}),
         "pattern type 9"},
        // 200 copies of a 2-byte pattern into a 512-byte sector.
        {"overrun.td0", teledisk_image({{1, 2, td_stored(2, {1, 200, 'a', 'b', 1, 200, 'c', 'd'})}}),
         "pattern run past the end of a sector"},
        // The CopyQM loader reads byte 0 of a sector buffer of 0 bytes.
        {"zero.cqm", copyqm_image({0, 9, 1, 1}, cqm_repeat(100, 0)), "sector size 0"},
        {"heads.cqm", copyqm_image({512, 9, 65535, 80}, cqm_repeat(32768, 0xE5)), "heads 65535"},
        {"track.cqm", copyqm_image({1024, 128, 2, 80}, cqm_repeat(32768, 0xE5)), "128 sectors of 1024 bytes on a track"},
        // Data that end early or a wrong CRC: the loader frees its store twice.
        {"short.cqm", copyqm_image({512, 9, 1, 2}, cqm_track()), "disc data cut short"},
        {"crc.cqm", copyqm_image({512, 9, 1, 1, cqm_track_crc() ^ 1}, cqm_track()), "disc data CRC wrong"},
        // The descriptions are read up to a zero byte, past the header.
        {"text.qrst", qrst_image(false), "description without an end"},
    };
}

TEST(ReadOnlyImages, ImagesThatLibdsksLoadersCannotTakeAreRefusedByTheProgram) {
    test_machine m;
    for (const refused_case& c : refused_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_known_to_crash(c.image), c.why);
        write_bytes(m.path(c.name), c.image);
        const faults::run_result r = faults::run_kov(m, {"--drive", std::string("A=") + c.name, "YUFCAT", "A:"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(std::string(c.name) + " is damaged (" + c.why + ") and cannot be used."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_bytes(m.path(c.name)), c.image);
    }
}

TEST(ReadOnlyImages, ValidImagesOfTheSameFormatsStillOpenThroughLibdsk) {
    bytes mixed_runs{0, 100};  // bytes as they are, then a 2-byte pattern to the end
    append(mixed_runs, plain_sector(100));
    append(mixed_runs, bytes{1, 206, 'a', 'b'});
    bytes last_runs{1, 255, 'a', 'b', 1, 1, 'c', 'd'};  // 255 + 1 patterns fill it exactly
    std::vector<apr_record> apr_records = apr_track(255);
    apr_records.front().data = plain_sector(512);
    apr_records.front().compression = apr_stored;
    apr_records.insert(apr_records.begin(), {apr_comment, apr_compressed, apr_runs(10, 100, 'a')});
    apr_records.insert(apr_records.begin(), {apr_deleted, apr_stored, plain_sector(77)});
    apr_records.push_back({apr_sector, apr_stored, plain_sector(1024), 1, 1});
    const struct {
        const char* name;
        bytes image;
        const char* driver;
    } valid[] = {
        {"full.apr", apridisk_image(apr_records), "apridisk"},
        {"runs.td0",
         teledisk_image({{1, 2, td_stored(0, plain_sector(512))}, {2, 2, td_stored(1, {0, 1, 'x', 'y'})},
                         {3, 2, td_stored(2, mixed_runs)}, {4, 2, td_stored(2, last_runs)}},
                        "a comment"),
         "tele"},
        {"old.cqm", copyqm_image({512, 9, 1, 1}, cqm_track()), "copyqm"},
        {"crc.cqm", copyqm_image({512, 9, 1, 1, cqm_track_crc()}, cqm_track()), "copyqm"},
        {"disc.qrst", qrst_image(true), "qrst"},
    };
    test_machine m;
    for (const auto& v : valid) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(image_known_to_crash(v.image), "");
        write_bytes(m.path(v.name), v.image);
        EXPECT_EQ(disc_media::read_only_driver(m.path(v.name).string()), v.driver);
        expect_opens_undamaged(m, v.name, v.image);
    }
}

}  // namespace
}  // namespace kov::testing
