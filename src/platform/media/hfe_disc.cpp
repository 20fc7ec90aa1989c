// An HFE file read lazily, and written track side by track side, or turned
// whole into tracks of sectors for the HFE writer when it is first written.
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

// The sectors of one track side of the file, in their order on the track
// (none for a side never formatted); nullopt with `why` set when it holds
// anything the writer would not give back the same: a sector whose ID or
// data does not read, a deleted data mark, more than one revolution of the
// writer's layout.
std::optional<std::vector<hfe_sector>> decoded_side(track_source& source, int cylinder, int head, std::string& why) {
    track_cells cells;
    if (!source.read_track(cylinder, head, cells)) { return std::vector<hfe_sector>{}; }
    const std::vector<mfm_sector> found = mfm_decode_track(cells.stream.bits, cells.stream.bit_count);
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
        why = place_of(cylinder, head) + " sector " + std::to_string(std::get<2>(*bad.begin())) + " does not read";
        return std::nullopt;
    }
    if (!hfe_track_fits(track)) {
        why = place_of(cylinder, head) + " holds more than a double-density track";
        return std::nullopt;
    }
    return track;
}

// Every track side of the file not in `tracks` yet decoded into it; false
// with `why` set at the first that decoded_side refuses.
bool decode_rest(track_source& source, unsigned cylinders, int sides, const std::set<std::pair<int, int>>& done,
                 hfe_tracks& tracks, std::string& why) {
    for (unsigned c = 0; c < cylinders; ++c) {
        const int cylinder = static_cast<int>(c);
        for (int head = 0; head < sides; ++head) {
            if (done.contains({cylinder, head})) { continue; }
            auto track = decoded_side(source, cylinder, head, why);
            if (!track) { return false; }
            if (!track->empty()) { tracks[{cylinder, head}] = std::move(*track); }
        }
    }
    return true;
}

// Reads through the decoding medium. A file the writer laid out itself is
// changed track side by track side: a side is decoded when it is first
// written or formatted, and the save encodes the sides changed and keeps
// every other byte of the file. Any other file is rewritten whole, in the
// writer's layout, through the writer's medium, made of every track decoded
// at the first write or format. Either way a track side that does not
// decode cleanly is never rewritten: a write that would rewrite one is
// refused, and nothing of the run is saved.
class hfe_disc final : public saved_medium {
public:
    hfe_disc(std::string path, bool read_only, std::unique_ptr<saved_medium> reader, std::string refusal,
             unsigned cylinders, int sides, bool own_layout)
        : path_(std::move(path)), read_only_(read_only), reader_(std::move(reader)), refusal_(std::move(refusal)),
          cylinders_(cylinders), sides_(sides), own_layout_(own_layout) {}

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        if (writer_ != nullptr) { return writer_->read(cylinder, head, sector, size_code, data); }
        if (decoded_.contains({cylinder, head})) {
            return hfe_read_sector(tracks_, cylinder, head, sector, size_code, data);
        }
        return reader_->read(cylinder, head, sector, size_code, data);
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        return put(cylinder, head, sector, size_code, data, false);
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (!writable()) { return bios_write_protected; }
        // A side the file has no room for: the file is laid out anew.
        const bool beyond = cylinder >= static_cast<int>(cylinders_) || head >= sides_;
        if (writer_ == nullptr && beyond && cylinder <= 255 && head <= 1 && !rewrite_whole()) {
            return bios_write_protected;
        }
        if (writer_ != nullptr) { return writer_->format(cylinder, head, fields, data_size_code, fill); }
        if (!decode(cylinder, head)) { return bios_write_protected; }
        const int status = hfe_format_track(tracks_, cylinder, head, fields, data_size_code, fill);
        if (status == bios_ok) { changed_.insert({cylinder, head}); }
        return status;
    }
    [[nodiscard]] bool marks_damage() const override { return !read_only_ && refusal_.empty(); }
    int write_damaged(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        return put(cylinder, head, sector, size_code, data, true);
    }
    std::vector<int> track_order(int c, int h) override {
        if (writer_ != nullptr) { return writer_->track_order(c, h); }
        if (!decoded_.contains({c, h})) { return reader_->track_order(c, h); }
        std::vector<int> order;
        if (const auto it = tracks_.find({c, h}); it != tracks_.end()) {
            for (const hfe_sector& s : it->second) { order.push_back(s.id.sector); }
        }
        return order;
    }
    int finish() override {
        // A write refused on a side that does not decode: the run changes nothing.
        if (spoiled_) { return 0; }
        if (writer_ != nullptr) { return writer_->finish(); }
        if (changed_.empty()) { return 0; }
        const bool saved = hfe_save_changed_sides(path_, tracks_, changed_, static_cast<int>(cylinders_), sides_);
        changed_.clear();
        return saved ? 0 : -1;
    }
    read_quality sector_quality(int cylinder, int head, int sector) override {
        if (writer_ == nullptr && !decoded_.contains({cylinder, head})) {
            return reader_->sector_quality(cylinder, head, sector);
        }
        // Every sector decoded cleanly, and what was written since is in
        // memory: one that is not there does not read.
        if (writer_ != nullptr) {
            const read_quality q = writer_->sector_quality(cylinder, head, sector);
            return q == read_quality::unknown ? read_quality::failed : q;
        }
        if (const auto it = tracks_.find({cylinder, head}); it != tracks_.end()) {
            for (const hfe_sector& s : it->second) {
                if (s.id.sector == sector) { return s.damaged ? read_quality::failed : read_quality::good; }
            }
        }
        return read_quality::failed;
    }
    bool every_other_track() override { return writer_ == nullptr && reader_->every_other_track(); }
    [[nodiscard]] std::string write_protection() const override {
        const std::string given = saved_medium::write_protection();
        return !given.empty() || read_only_ ? given : refusal_;
    }

private:
    int put(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data, bool damaged) {
        if (!writable()) { return bios_write_protected; }
        if (writer_ != nullptr) {
            if (damaged) { return writer_->write_damaged(cylinder, head, sector, size_code, data); }
            return writer_->write(cylinder, head, sector, size_code, data);
        }
        if (!decode(cylinder, head)) { return bios_write_protected; }
        const int status = hfe_write_sector(tracks_, cylinder, head, sector, size_code, data, damaged);
        if (status == bios_ok) { changed_.insert({cylinder, head}); }
        return status;
    }

    // Whether the disc takes writes. A file not in the writer's layout has
    // every track decoded at the first call.
    bool writable() {
        if (writer_ != nullptr) { return true; }
        if (read_only_ || !refusal_.empty()) { return false; }
        if (source_ != nullptr) { return true; }
        // Its tracks are not the disc's cylinders: the writer would put them back wrong.
        if (reader_->every_other_track()) {
            refusal_ = "it is an HFE image dumped without double-stepping, which the program does not rewrite";
            return false;
        }
        std::string damage;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        source_ = fd < 0 ? nullptr : open_hfe(file_bytes(fd), damage);
        if (source_ == nullptr) {
            refuse("it is an HFE image that can no longer be read");
            return false;
        }
        return own_layout_ || rewrite_whole();
    }
    // The sides not decoded yet, decoded, and the writer's medium made of
    // every side (with what was written so far): the file is written whole
    // at the save.
    bool rewrite_whole() {
        std::string why;
        hfe_tracks tracks = tracks_;
        if (!decode_rest(*source_, cylinders_, sides_, decoded_, tracks, why)) {
            refuse_damaged(why);
            return false;
        }
        writer_ = make_hfe_medium(path_, false, std::move(tracks), !changed_.empty());
        reader_.reset();
        tracks_.clear();
        changed_.clear();
        return true;
    }
    // Track side (cylinder, head) decoded into tracks_ once; false when it
    // does not decode cleanly (the disc is then refused).
    bool decode(int cylinder, int head) {
        if (decoded_.contains({cylinder, head})) { return true; }
        std::string why;
        auto track = decoded_side(*source_, cylinder, head, why);
        if (!track) {
            refuse_damaged(why);
            return false;
        }
        if (!track->empty()) { tracks_[{cylinder, head}] = std::move(*track); }
        decoded_.insert({cylinder, head});
        return true;
    }
    void refuse_damaged(const std::string& why) {
        refuse("it is an HFE image in which " + why + ", and the program does not rewrite a damaged dump");
    }
    void refuse(std::string why) {
        refusal_ = std::move(why);
        spoiled_ = !changed_.empty();
        changed_.clear();
    }

    std::string path_;
    bool read_only_;
    std::unique_ptr<saved_medium> reader_;
    std::unique_ptr<saved_medium> writer_;
    std::unique_ptr<track_source> source_;  // the file's tracks, for decoding, once written
    std::string refusal_;  // why it cannot be written, once known
    unsigned cylinders_;
    int sides_;
    bool own_layout_;
    bool spoiled_ = false;
    hfe_tracks tracks_;  // the sides decoded, as changed since
    std::set<std::pair<int, int>> decoded_;
    std::set<std::pair<int, int>> changed_;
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
    // Laid out as the writer lays out a file of its cylinders and sides, to
    // the byte: then the save can change it side by side.
    const std::vector<std::uint8_t> layout = hfe_layout_bytes(head[9], head[10]);
    std::vector<std::uint8_t> file_layout(layout.size());
    const bool own_layout = bytes->size() == hfe_file_size(head[9]) && bytes->read_at(0, file_layout) &&
                            file_layout == layout;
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
    return std::make_unique<hfe_disc>(path, read_only, std::move(reader), std::move(refusal), head[9], head[10],
                                      own_layout);
}

}  // namespace kov::disc_media
