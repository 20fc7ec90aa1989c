// An HFE file read lazily, and turned into tracks of sectors for the HFE
// writer when it is first written.
#include "platform/media/hfe_disc.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <fcntl.h>

#include "platform/media/flux_medium.h"
#include "platform/media/hfe_writer.h"
#include "platform/media/mfm_track.h"

namespace kov::disc_media {

namespace {

// The data rates the writer's 250 kbit/s stands for: a double-density
// disc, whatever the reader that dumped it wrote down.
constexpr unsigned least_dd_kbps = 225;
constexpr unsigned most_dd_kbps = 275;

std::string place_of(int cylinder, int head) {
    return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

// The sectors of every track side of the file, in their order on the track;
// nullopt with `why` set when a track holds anything the writer would not
// give back the same: a sector whose ID or data does not read, a deleted
// data mark, more than one revolution of the writer's layout.
std::optional<hfe_tracks> decoded_whole(track_source& source, unsigned cylinders, int sides, std::string& why) {
    hfe_tracks tracks;
    track_cells cells;
    for (unsigned c = 0; c < cylinders; ++c) {
        const int cylinder = static_cast<int>(c);
        for (int head = 0; head < sides; ++head) {
            if (!source.read_track(cylinder, head, cells)) { continue; }
            const std::vector<mfm_sector> found = mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
            if (found.empty()) { continue; }  // never formatted
            // Per sector the first copy that reads, as the reading medium takes it
            // (a track a little longer than a revolution holds one twice).
            std::vector<hfe_sector> track;
            std::set<std::tuple<int, int, int, int>> bad;
            for (const mfm_sector& s : found) {
                if (!s.id_crc_ok) {
                    why = "an ID field on " + place_of(cylinder, head) + " does not read";
                    return std::nullopt;
                }
                const std::tuple<int, int, int, int> id{s.cylinder, s.head, s.sector, s.size_code};
                const bool known = std::any_of(track.begin(), track.end(), [&](const hfe_sector& k) {
                    return std::tuple<int, int, int, int>{k.id.cylinder, k.id.head, k.id.sector, k.id.size_code} == id;
                });
                if (known) { continue; }
                if (!s.has_data || !s.data_crc_ok || s.data.size() != std::size_t{128} << (s.size_code & 7U)) {
                    bad.insert(id);
                    continue;
                }
                if (s.deleted) {
                    why = place_of(cylinder, head) + " sector " + std::to_string(s.sector) + " is marked deleted";
                    return std::nullopt;
                }
                bad.erase(id);
                track.push_back({{s.cylinder, s.head, s.sector, s.size_code}, s.data});
            }
            if (!bad.empty()) {
                why = place_of(cylinder, head) + " sector " + std::to_string(std::get<2>(*bad.begin())) +
                      " does not read";
                return std::nullopt;
            }
            if (!hfe_track_fits(track)) {
                why = place_of(cylinder, head) + " holds more than a double-density track";
                return std::nullopt;
            }
            tracks[{cylinder, head}] = std::move(track);
        }
    }
    return tracks;
}

// Reads through the decoding medium until the first write or format; then
// through the writer's medium, made of every track decoded.
class hfe_disc final : public saved_medium {
public:
    hfe_disc(std::string path, bool read_only, std::unique_ptr<saved_medium> reader, std::string refusal,
             unsigned cylinders, int sides)
        : path_(std::move(path)), read_only_(read_only), reader_(std::move(reader)), refusal_(std::move(refusal)),
          cylinders_(cylinders), sides_(sides) {}

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        return writer_ != nullptr ? writer_->read(cylinder, head, sector, size_code, data)
                                  : reader_->read(cylinder, head, sector, size_code, data);
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        if (!writable()) { return bios_write_protected; }
        return writer_->write(cylinder, head, sector, size_code, data);
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (!writable()) { return bios_write_protected; }
        return writer_->format(cylinder, head, fields, data_size_code, fill);
    }
    [[nodiscard]] bool marks_damage() const override { return !read_only_ && refusal_.empty(); }
    int write_damaged(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        if (!writable()) { return bios_write_protected; }
        return writer_->write_damaged(cylinder, head, sector, size_code, data);
    }
    std::vector<int> track_order(int c, int h) override { return (writer_ != nullptr ? *writer_ : *reader_).track_order(c, h); }
    int finish() override { return writer_ != nullptr ? writer_->finish() : 0; }
    read_quality sector_quality(int cylinder, int head, int sector) override {
        if (writer_ == nullptr) { return reader_->sector_quality(cylinder, head, sector); }
        // Every sector decoded cleanly, and what was written since is in memory.
        return present_.contains({cylinder, head, sector}) ? read_quality::good : read_quality::failed;
    }
    bool every_other_track() override { return writer_ == nullptr && reader_->every_other_track(); }
    [[nodiscard]] std::string write_protection() const override {
        const std::string given = saved_medium::write_protection();
        return !given.empty() || read_only_ ? given : refusal_;
    }

private:
    // Whether the disc takes writes; the first call decodes every track.
    bool writable() {
        if (writer_ != nullptr) { return true; }
        if (read_only_ || !refusal_.empty()) { return false; }
        // Its tracks are not the disc's cylinders: the writer would put them back wrong.
        if (reader_->every_other_track()) {
            refusal_ = "it is an HFE image dumped without double-stepping, which the program does not rewrite";
            return false;
        }
        std::string damage;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        auto source = fd < 0 ? nullptr : open_hfe(file_bytes(fd), damage);
        std::string why;
        auto tracks = source == nullptr ? std::nullopt : decoded_whole(*source, cylinders_, sides_, why);
        if (!tracks) {
            refusal_ = source == nullptr ? "it is an HFE image that can no longer be read"
                                         : "it is an HFE image in which " + why +
                                               ", and the program does not rewrite a damaged dump";
            return false;
        }
        for (const auto& [place, sectors] : *tracks) {
            for (const hfe_sector& s : sectors) { present_.insert({place.first, place.second, s.id.sector}); }
        }
        writer_ = make_hfe_medium(path_, false, std::move(*tracks));
        reader_.reset();
        return true;
    }

    std::string path_;
    bool read_only_;
    std::unique_ptr<saved_medium> reader_;
    std::unique_ptr<saved_medium> writer_;
    std::string refusal_;  // why it cannot be written, once known
    unsigned cylinders_;
    int sides_;
    std::set<std::tuple<int, int, int>> present_;
};

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

std::unique_ptr<saved_medium> open_hfe_disc(const std::string& path, bool read_only, std::string& damage,
                                            const std::string& shown) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        damage = "it cannot be read";
        return nullptr;
    }
    auto bytes = file_bytes(fd);
    std::array<std::uint8_t, 16> head{};
    if (!bytes->read_at(0, head)) {
        damage = "its header is cut short";
        return nullptr;
    }
    auto source = open_hfe(std::move(bytes), damage);
    if (source == nullptr) { return nullptr; }
    // What the writer would change besides the cells: the kind of track and
    // its rate (open_hfe has checked the counts).
    const unsigned kbps = le16(head, 12);
    std::string refusal;
    if (head[11] != hfe_iso_ibm_mfm) {
        refusal = "it is an HFE image of tracks in another encoding than IBM MFM, which the program does not write";
    } else if (kbps < least_dd_kbps || kbps > most_dd_kbps) {
        refusal = "it is an HFE image of " + std::to_string(kbps) +
                  " kbit/s, and the program writes double-density discs (250 kbit/s) only";
    }
    auto reader = make_track_medium(std::move(source), "", shown);
    return std::make_unique<hfe_disc>(path, read_only, std::move(reader), std::move(refusal), head[9], head[10]);
}

}  // namespace kov::disc_media
