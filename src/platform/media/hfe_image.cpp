// HFE (the HxC floppy emulator's image, versions 1 and 3) and HxC MFM
// bitstreams: one revolution of cells per track side. HFE keeps the two
// sides in alternating 256-byte halves of 512-byte blocks, each byte's
// first cell in bit 0; version 3 puts opcodes (a low nibble of 1111, never
// met in MFM cells) in the stream. HxC MFM keeps a side's cells whole, the
// first in bit 7. An HFE track is read as the circle the emulator plays.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/media/flux_medium.h"

namespace kov::disc_media {

namespace {

constexpr std::size_t block = 512;
constexpr unsigned largest_tracks = 168;
// A track side of more than this (four times a high-density track) is no disc's.
constexpr std::uint64_t largest_side_bytes = 256 * 1024;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

constexpr std::array<std::uint8_t, 256> reversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 8; ++b) { r |= ((i >> b) & 1U) << (7 - b); }
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

// Appends the cells of a byte (first cell in bit 7), dropping `skip` first cells.
void put_cells(mfm_bitstream& s, std::uint8_t cells, unsigned skip) {
    if (skip == 0 && s.bit_count % 8 == 0) {  // the stream is whole bytes (always, but after a v3 skip)
        s.bits.push_back(cells);
        s.bit_count += 8;
        return;
    }
    for (unsigned i = skip; i < 8; ++i) {
        if (s.bit_count % 8 == 0) { s.bits.push_back(0); }
        if (((cells >> (7 - i)) & 1U) != 0) {
            s.bits.back() = static_cast<std::uint8_t>(s.bits.back() | (0x80U >> (s.bit_count % 8)));
        }
        ++s.bit_count;
    }
}

struct hfe_track {
    std::uint32_t offset;  // bytes
    std::uint32_t stored;  // bytes in whole blocks
    std::uint32_t length;  // bytes of cells, both sides
};

class hfe_source final : public track_source {
public:
    hfe_source(std::unique_ptr<byte_source> bytes, std::vector<hfe_track> tracks, int sides, bool v3)
        : bytes_(std::move(bytes)), tracks_(std::move(tracks)), sides_(sides), v3_(v3) {}

    bool read_track(int cylinder, int head, track_cells& out) override {
        if (cylinder < 0 || static_cast<std::size_t>(cylinder) >= tracks_.size() || head < 0 || head >= sides_) {
            return false;
        }
        const hfe_track& t = tracks_[static_cast<std::size_t>(cylinder)];
        raw_.resize(t.stored);
        if (!bytes_->read_at(t.offset, raw_)) { return false; }
        out.stream.bits.clear();
        out.stream.bit_count = 0;
        out.revolution_starts.assign(1, 0);
        const std::size_t side_bytes = t.length / 2;
        const auto side_byte = [&](std::size_t i) {
            return raw_[(i / 256) * block + static_cast<std::size_t>(head) * 256 + i % 256];
        };
        for (std::size_t i = 0; i < side_bytes; ++i) {
            const std::uint8_t b = side_byte(i);
            if (v3_ && (b & 0x0FU) == 0x0FU) {
                switch (b) {
                case 0x4F: ++i; break;  // bit rate, and its byte
                case 0xCF:  // skip the first n cells of the next byte
                    if (i + 2 < side_bytes) {
                        put_cells(out.stream, reversed[side_byte(i + 2)], side_byte(i + 1) & 7U);
                    }
                    i += 2;
                    break;
                case 0x2F: put_cells(out.stream, 0x44, 0); break;  // a weak byte: cells of no sync
                default: break;  // no-op, index
                }
                continue;
            }
            put_cells(out.stream, reversed[b], 0);
        }
        wrap_around(out);
        return out.stream.bit_count > 0;
    }

private:
    // An emulator plays the buffer over and over, as the disc turns: a
    // sector can begin before its end and go on at its start, wherever the
    // index was put. The first cells follow the last again, as far as a
    // sector of 2 KB reaches, counted as a second revolution.
    static void wrap_around(track_cells& out) {
        constexpr std::size_t wrap_cells = 32768;
        mfm_bitstream& s = out.stream;
        const std::size_t once = s.bit_count;
        if (once == 0) { return; }
        const std::size_t more = std::min(once, wrap_cells);
        if (once % 8 == 0) {  // whole bytes: copied as they are
            const std::size_t old = s.bits.size();
            s.bits.resize(old + more / 8);
            std::copy_n(s.bits.begin(), more / 8, s.bits.begin() + static_cast<std::ptrdiff_t>(old));
            s.bit_count += more / 8 * 8;
        }
        for (std::size_t i = s.bit_count - once; i < more; ++i) {
            if (s.bit_count % 8 == 0) { s.bits.push_back(0); }
            if (((s.bits[i / 8] >> (7 - i % 8)) & 1U) != 0) {
                s.bits.back() = static_cast<std::uint8_t>(s.bits.back() | (0x80U >> (s.bit_count % 8)));
            }
            ++s.bit_count;
        }
        out.revolution_starts.push_back(once);
    }

    std::unique_ptr<byte_source> bytes_;
    std::vector<hfe_track> tracks_;
    int sides_;
    bool v3_;
    std::vector<std::uint8_t> raw_;
};

struct mfm_track_entry {
    unsigned cylinder;
    unsigned side;
    std::uint32_t size;
    std::uint32_t offset;
};

class hxc_mfm_source final : public track_source {
public:
    hxc_mfm_source(std::unique_ptr<byte_source> bytes, std::vector<mfm_track_entry> tracks)
        : bytes_(std::move(bytes)), tracks_(std::move(tracks)) {}

    bool read_track(int cylinder, int head, track_cells& out) override {
        for (const mfm_track_entry& t : tracks_) {
            if (static_cast<int>(t.cylinder) != cylinder || static_cast<int>(t.side) != head) { continue; }
            out.stream.bits.resize(t.size);
            if (!bytes_->read_at(t.offset, out.stream.bits)) { return false; }
            out.stream.bit_count = std::size_t{t.size} * 8;
            out.revolution_starts.assign(1, 0);
            return t.size > 0;
        }
        return false;
    }

private:
    std::unique_ptr<byte_source> bytes_;
    std::vector<mfm_track_entry> tracks_;
};

}  // namespace

std::unique_ptr<track_source> open_hfe(std::unique_ptr<byte_source> bytes, std::string& damage) {
    std::array<std::uint8_t, 26> head{};
    if (!bytes->read_at(0, head)) {
        damage = "its header is cut short";
        return nullptr;
    }
    const std::string_view mark(reinterpret_cast<const char*>(head.data()), 8);
    const bool v3 = mark == "HXCHFEV3";
    if (mark != "HXCPICFE" && !v3) {
        damage = "no HFE header";
        return nullptr;
    }
    const unsigned track_count = head[9];
    const int sides = head[10];
    if (track_count == 0 || track_count > largest_tracks || sides < 1 || sides > 2) {
        damage = "its header gives " + std::to_string(track_count) + " tracks of " + std::to_string(sides) + " sides";
        return nullptr;
    }
    // Track encodings other than MFM (FM, Amiga) hold no sectors of this disc.
    if (head[11] != 0x00 && head[11] != 0x01) {
        damage = "its tracks are not MFM";
        return nullptr;
    }
    std::vector<std::uint8_t> table(track_count * 4);
    if (!bytes->read_at(std::uint64_t{le16(head, 18)} * block, table)) {
        damage = "its track table points outside the file";
        return nullptr;
    }
    std::vector<hfe_track> tracks;
    for (unsigned i = 0; i < track_count; ++i) {
        const std::uint64_t offset = std::uint64_t{le16(table, i * 4)} * block;
        const std::uint32_t length = le16(table, i * 4 + 2);
        // The side halves fill whole blocks: the last block is read whole.
        const std::uint64_t stored = (std::uint64_t{length} + block - 1) / block * block;
        if (length < 2 || offset + stored > bytes->size()) {
            damage = "a track lies outside the file";
            return nullptr;
        }
        tracks.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(stored), length});
    }
    return std::make_unique<hfe_source>(std::move(bytes), std::move(tracks), sides, v3);
}

std::unique_ptr<track_source> open_hxc_mfm(std::unique_ptr<byte_source> bytes, std::string& damage) {
    std::array<std::uint8_t, 19> head{};
    if (!bytes->read_at(0, head) || std::string_view(reinterpret_cast<const char*>(head.data()), 7) !=
                                        std::string_view("HXCMFM\0", 7)) {
        damage = "no HxC MFM header";
        return nullptr;
    }
    const unsigned track_count = le16(head, 7);
    const unsigned sides = head[9];
    if (track_count == 0 || track_count > largest_tracks || sides < 1 || sides > 2) {
        damage = "its header gives " + std::to_string(track_count) + " tracks of " + std::to_string(sides) + " sides";
        return nullptr;
    }
    std::vector<std::uint8_t> table(std::size_t{track_count} * sides * 11);
    if (!bytes->read_at(le32(head, 15), table)) {
        damage = "its track table points outside the file";
        return nullptr;
    }
    std::vector<mfm_track_entry> tracks;
    for (std::size_t i = 0; i < std::size_t{track_count} * sides; ++i) {
        const std::span<const std::uint8_t> e = std::span(table).subspan(i * 11, 11);
        const mfm_track_entry t{le16(e, 0), e[2], le32(e, 3), le32(e, 7)};
        if (t.size > largest_side_bytes || std::uint64_t{t.offset} + t.size > bytes->size()) {
            damage = "a track lies outside the file";
            return nullptr;
        }
        tracks.push_back(t);
    }
    return std::make_unique<hxc_mfm_source>(std::move(bytes), std::move(tracks));
}

}  // namespace kov::disc_media
