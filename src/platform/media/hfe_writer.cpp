// HFE files: a 512-byte header, a table of each cylinder's place and
// length in 512-byte blocks, then each cylinder as blocks of 256 bytes of
// head 0 followed by 256 bytes of head 1. The cells of a byte go least
// significant bit first; a 1 is a flux transition.
#include "platform/media/hfe_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/owned_fd.h"
#include "platform/media/image_files.h"
#include "platform/media/mfm_encoder.h"

namespace kov::disc_media {

namespace {

constexpr std::size_t block = 512;
constexpr std::size_t half_block = 256;
constexpr std::size_t header_bytes = 512;
constexpr std::size_t track_file_bytes = 2 * hfe_side_bytes;  // both sides
// The MFM bytes of one track side: two cells a bit, 8 cells a file byte.
constexpr std::size_t side_track_bytes = hfe_side_bytes / 2;

std::vector<std::size_t> sizes_of(std::span<const hfe_sector> sectors) {
    std::vector<std::size_t> sizes;
    for (const hfe_sector& s : sectors) { sizes.push_back(s.data.size()); }
    return sizes;
}

std::uint8_t reversed(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The cells of one track side, MSB first.
std::vector<std::uint8_t> side_cells(const hfe_tracks& tracks, int cylinder, int head) {
    const auto it = tracks.find({cylinder, head});
    if (it == tracks.end()) { return mfm_blank_track(side_track_bytes); }
    // Laid out within one revolution; gap 4b runs on to the end of the side.
    const auto gaps = gaps_for(sizes_of(it->second), dd_track_bytes);
    if (!gaps) { return mfm_blank_track(side_track_bytes); }  // refused when formatted
    std::vector<track_sector> sectors;
    for (const hfe_sector& s : it->second) { sectors.push_back({s.id, s.data, s.damaged}); }
    return mfm_encode_track(sectors, *gaps, side_track_bytes);
}

void put_le16(std::span<std::uint8_t> at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The sector whose ID field the controller would match: cylinder, head,
// sector number and size code; `status` says why there is none.
template <typename Tracks>
auto find_sector(Tracks& tracks, int cylinder, int head, int sector, int size_code, int& status)
    -> decltype(&tracks.begin()->second.front()) {
    const auto it = tracks.find({cylinder, head});
    if (it == tracks.end()) {
        status = bios_no_address_mark;
        return nullptr;
    }
    for (auto& s : it->second) {
        if (s.id.cylinder == cylinder && s.id.head == head && s.id.sector == sector && s.id.size_code == size_code) {
            return &s;
        }
    }
    status = bios_sector_not_found;
    return nullptr;
}

// Where cylinder c's blocks begin in a file of `cylinders`.
std::size_t first_track_block(int cylinders) {
    const std::size_t table_blocks = (static_cast<std::size_t>(cylinders) * 4 + block - 1) / block;
    return 1 + std::max<std::size_t>(table_blocks, 1);
}
std::size_t cylinder_offset(int cylinders, int c) {
    return (first_track_block(cylinders) + track_file_bytes / block * static_cast<std::size_t>(c)) * block;
}

// Puts the cells of track side (c, h) into the blocks of its cylinder, as
// the file holds them: 256 bytes of head 0, then 256 of head 1, each cell
// byte least significant bit first.
void put_side(std::span<std::uint8_t> cylinder_bytes, const hfe_tracks& tracks, int c, int h, int sides) {
    // A single-sided disc's head 1 reads as a track never formatted.
    const std::vector<std::uint8_t> cells = side_cells(tracks, c, h < sides ? h : -1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cylinder_bytes[(i / half_block) * block + static_cast<std::size_t>(h) * half_block + i % half_block] =
            reversed(cells[i]);
    }
}

// A disc held as tracks of sectors; the file is written whole at the save.
class hfe_medium final : public saved_medium {
public:
    hfe_medium(std::string path, bool read_only, hfe_tracks tracks, bool changed)
        : path_(std::move(path)), read_only_(read_only), dirty_(changed), tracks_(std::move(tracks)) {}

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        return hfe_read_sector(tracks_, cylinder, head, sector, size_code, data);
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        return put(cylinder, head, sector, size_code, data, false);
    }
    [[nodiscard]] bool marks_damage() const override { return true; }
    int write_damaged(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        return put(cylinder, head, sector, size_code, data, true);
    }
    std::vector<int> track_order(int cylinder, int head) override {
        std::vector<int> order;
        if (const auto it = tracks_.find({cylinder, head}); it != tracks_.end()) {
            for (const hfe_sector& s : it->second) { order.push_back(s.id.sector); }
        }
        return order;
    }
    read_quality sector_quality(int cylinder, int head, int sector) override {
        const auto it = tracks_.find({cylinder, head});
        if (it == tracks_.end()) { return read_quality::unknown; }
        for (const hfe_sector& s : it->second) {
            if (s.id.sector == sector) { return s.damaged ? read_quality::failed : read_quality::good; }
        }
        return read_quality::unknown;
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (read_only_) { return bios_write_protected; }
        const int status = hfe_format_track(tracks_, cylinder, head, fields, data_size_code, fill);
        if (status == bios_ok) { dirty_ = true; }
        return status;
    }
    int finish() override {
        if (!dirty_) { return 0; }
        dirty_ = false;
        struct stat info {};
        const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
        return save_bytes(path_, hfe_file_bytes(tracks_), mode) ? 0 : -1;
    }

private:
    int put(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data, bool damaged) {
        if (read_only_) { return bios_write_protected; }
        const int status = hfe_write_sector(tracks_, cylinder, head, sector, size_code, data, damaged);
        if (status == bios_ok) { dirty_ = true; }
        return status;
    }

    std::string path_;
    bool read_only_;
    bool dirty_;
    hfe_tracks tracks_;
};

}  // namespace

bool hfe_track_fits(std::span<const hfe_sector> sectors) {
    return gaps_for(sizes_of(sectors), dd_track_bytes).has_value();
}

std::vector<std::uint8_t> hfe_layout_bytes(int cylinders, int sides) {
    std::vector<std::uint8_t> layout(first_track_block(cylinders) * block, 0xFF);
    const std::span<std::uint8_t> header(layout.data(), header_bytes);
    std::memcpy(header.data(), "HXCPICFE", 8);
    header[8] = 0;  // format revision
    header[9] = static_cast<std::uint8_t>(cylinders);
    header[10] = static_cast<std::uint8_t>(sides);
    header[11] = hfe_iso_ibm_mfm;
    put_le16(header.subspan(12), hfe_bit_rate_kbps);
    put_le16(header.subspan(14), hfe_rpm);
    header[16] = hfe_ibm_pc_dd_mode;
    header[17] = 0;
    put_le16(header.subspan(18), 1);  // the track table's block
    header[20] = 0xFF;  // writes allowed
    header[21] = 0xFF;  // single step: one cylinder a track of the drive
    // Bytes 22..25: no other encoding on track 0 (0xFF as the rest).
    for (int c = 0; c < cylinders; ++c) {
        const std::span<std::uint8_t> entry(layout.data() + block + static_cast<std::size_t>(c) * 4, 4);
        put_le16(entry, cylinder_offset(cylinders, c) / block);
        put_le16(entry.subspan(2), track_file_bytes);
    }
    return layout;
}

std::size_t hfe_file_size(int cylinders) { return cylinder_offset(cylinders, cylinders); }

std::vector<std::uint8_t> hfe_file_bytes(const hfe_tracks& tracks) {
    int cylinders = 0;
    int sides = 1;
    for (const auto& [place, sectors] : tracks) {
        cylinders = std::max(cylinders, place.first + 1);
        if (place.second == 1) { sides = 2; }
    }
    // Readers take a file of half an 80-track drive's cylinders or fewer for
    // a 40-track disc to be double-stepped, and some refuse it; a 40-track
    // disc gets blank cylinders after its own, where a drive that steps past
    // its last track finds none either.
    if (!tracks.empty()) { cylinders = std::max(cylinders, hfe_least_cylinders); }
    std::vector<std::uint8_t> file = hfe_layout_bytes(cylinders, sides);
    file.resize(hfe_file_size(cylinders), 0xFF);
    for (int c = 0; c < cylinders; ++c) {
        const auto cylinder_bytes = std::span(file).subspan(cylinder_offset(cylinders, c), track_file_bytes);
        for (int h = 0; h < 2; ++h) { put_side(cylinder_bytes, tracks, c, h, sides); }
    }
    return file;
}

int hfe_read_sector(const hfe_tracks& tracks, int cylinder, int head, int sector, int size_code,
                    std::span<std::uint8_t> data) {
    int status = bios_ok;
    const hfe_sector* s = find_sector(tracks, cylinder, head, sector, size_code, status);
    if (s == nullptr) { return status; }
    if (s->data.size() != data.size()) { return bios_data_error; }
    std::copy(s->data.begin(), s->data.end(), data.begin());
    return s->damaged ? bios_data_error : bios_ok;
}

int hfe_write_sector(hfe_tracks& tracks, int cylinder, int head, int sector, int size_code,
                     std::span<const std::uint8_t> data, bool damaged) {
    int status = bios_ok;
    hfe_sector* s = find_sector(tracks, cylinder, head, sector, size_code, status);
    if (s == nullptr) { return status; }
    if (s->data.size() != data.size()) { return bios_data_error; }
    std::copy(data.begin(), data.end(), s->data.begin());
    s->damaged = damaged;
    return bios_ok;
}

int hfe_format_track(hfe_tracks& tracks, int cylinder, int head, std::span<const sector_address> fields,
                     int data_size_code, std::uint8_t fill) {
    // The file's table holds one byte of cylinders, its layout two heads.
    if (cylinder < 0 || cylinder > 255 || head < 0 || head > 1 || data_size_code < 0 || data_size_code > 6) {
        return bios_bad_command;
    }
    std::vector<hfe_sector> track;
    for (const sector_address& field : fields) {
        track.push_back({field, std::vector<std::uint8_t>(bytes_of(data_size_code), fill)});
    }
    // More than a revolution holds: the controller would write over the
    // start of the track, which no disc keeps.
    if (!hfe_track_fits(track)) { return bios_bad_command; }
    tracks[{cylinder, head}] = std::move(track);
    return bios_ok;
}

bool hfe_save_changed_sides(const std::string& path, const hfe_tracks& tracks,
                            const std::set<std::pair<int, int>>& changed, int cylinders, int sides) {
    struct stat info {};
    const owned_fd from(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0 || ::fstat(from.get(), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) != hfe_file_size(cylinders)) {
        report("The disc image " + path + " cannot be read.\n");
        return false;
    }
    std::set<int> cylinders_changed;
    for (const auto& place : changed) { cylinders_changed.insert(place.first); }
    // Each changed cylinder as the file holds it, with its changed sides encoded anew.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> patches;
    for (const int c : cylinders_changed) {
        std::vector<std::uint8_t> cylinder_bytes(track_file_bytes);
        if (!read_all_at(from.get(), cylinder_offset(cylinders, c), cylinder_bytes)) {
            report("The disc image " + path + " cannot be read.\n");
            return false;
        }
        for (int h = 0; h < 2; ++h) {
            if (changed.contains({c, h})) { put_side(cylinder_bytes, tracks, c, h, sides); }
        }
        patches.emplace_back(cylinder_offset(cylinders, c), std::move(cylinder_bytes));
    }
    const mode_t mode = info.st_mode & 07777;
    // The rest is copied inside the kernel into the new file that takes the
    // image's place; where the host makes no unnamed file, through memory.
    if (const owned_fd copy(open_unnamed_copy_beside(path, mode)); copy.get() >= 0) {
        bool written = copy_file_part(from.get(), copy.get(), 0, hfe_file_size(cylinders));
        for (const auto& [at, patch] : patches) { written = written && write_all_at(copy.get(), at, patch); }
        if (!written) {
            report("The disc image " + path + " was not saved (" + std::strerror(errno) + "); the file is unchanged.\n");
            return false;
        }
        return save_unnamed_copy(copy.get(), path);
    }
    std::vector<std::uint8_t> file(hfe_file_size(cylinders));
    if (!read_all_at(from.get(), 0, file)) {
        report("The disc image " + path + " cannot be read.\n");
        return false;
    }
    for (const auto& [at, patch] : patches) { std::copy(patch.begin(), patch.end(), file.begin() + static_cast<std::ptrdiff_t>(at)); }
    return save_bytes(path, file, mode);
}

std::unique_ptr<saved_medium> make_hfe_medium(const std::string& path, bool read_only, hfe_tracks tracks,
                                              bool changed) {
    return std::make_unique<hfe_medium>(path, read_only, std::move(tracks), changed);
}

}  // namespace kov::disc_media
