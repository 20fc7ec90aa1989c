// HFE files: a 512-byte header, a table of each cylinder's place and
// length in 512-byte blocks, then each cylinder as blocks of 256 bytes of
// head 0 followed by 256 bytes of head 1. The cells of a byte go least
// significant bit first; a 1 is a flux transition.
#include "platform/media/hfe_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sys/stat.h>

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

// A disc held as tracks of sectors; the file is written whole at the save.
class hfe_medium final : public saved_medium {
public:
    hfe_medium(std::string path, bool read_only, hfe_tracks tracks)
        : path_(std::move(path)), read_only_(read_only), tracks_(std::move(tracks)) {}

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        int status = bios_ok;
        hfe_sector* s = find(cylinder, head, sector, size_code, status);
        if (s == nullptr) { return status; }
        if (s->data.size() != data.size()) { return bios_data_error; }
        std::copy(s->data.begin(), s->data.end(), data.begin());
        return s->damaged ? bios_data_error : bios_ok;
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
        tracks_[{cylinder, head}] = std::move(track);
        dirty_ = true;
        return bios_ok;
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
        int status = bios_ok;
        hfe_sector* s = find(cylinder, head, sector, size_code, status);
        if (s == nullptr) { return status; }
        if (s->data.size() != data.size()) { return bios_data_error; }
        std::copy(data.begin(), data.end(), s->data.begin());
        s->damaged = damaged;
        dirty_ = true;
        return bios_ok;
    }

    // The sector whose ID field the controller would match: cylinder, head,
    // sector number and size code; `status` says why there is none.
    hfe_sector* find(int cylinder, int head, int sector, int size_code, int& status) {
        const auto it = tracks_.find({cylinder, head});
        if (it == tracks_.end()) {
            status = bios_no_address_mark;
            return nullptr;
        }
        for (hfe_sector& s : it->second) {
            if (s.id.cylinder == cylinder && s.id.head == head && s.id.sector == sector &&
                s.id.size_code == size_code) {
                return &s;
            }
        }
        status = bios_sector_not_found;
        return nullptr;
    }

    std::string path_;
    bool read_only_;
    bool dirty_ = false;
    hfe_tracks tracks_;
};

}  // namespace

bool hfe_track_fits(std::span<const hfe_sector> sectors) {
    return gaps_for(sizes_of(sectors), dd_track_bytes).has_value();
}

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
    const std::size_t table_blocks = (static_cast<std::size_t>(cylinders) * 4 + block - 1) / block;
    const std::size_t track_blocks = track_file_bytes / block;
    const std::size_t first_track = 1 + std::max<std::size_t>(table_blocks, 1);
    std::vector<std::uint8_t> file((first_track + track_blocks * static_cast<std::size_t>(cylinders)) * block, 0xFF);

    const std::span<std::uint8_t> header(file.data(), header_bytes);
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
        const std::size_t start = first_track + track_blocks * static_cast<std::size_t>(c);
        const std::span<std::uint8_t> entry(file.data() + block + static_cast<std::size_t>(c) * 4, 4);
        put_le16(entry, start);
        put_le16(entry.subspan(2), track_file_bytes);
        for (int h = 0; h < 2; ++h) {
            // A single-sided disc's head 1 reads as a track never formatted.
            const std::vector<std::uint8_t> cells = side_cells(tracks, c, h < sides ? h : -1);
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::size_t at =
                    start * block + (i / half_block) * block + static_cast<std::size_t>(h) * half_block + i % half_block;
                file[at] = reversed(cells[i]);
            }
        }
    }
    return file;
}

std::unique_ptr<saved_medium> make_hfe_medium(const std::string& path, bool read_only, hfe_tracks tracks) {
    return std::make_unique<hfe_medium>(path, read_only, std::move(tracks));
}

}  // namespace kov::disc_media
