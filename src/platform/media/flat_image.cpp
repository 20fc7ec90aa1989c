// Flat images: 256-byte sectors in logical order, as tracks of sectors with
// their identities, written back whole. A disc file is read as it is used,
// through a few reused buffers of one piece each (a catalog reads the label
// and the directory, a copy out reads each file once; memory the size of the
// disc, touched page by page, costs more than the reads). Its first change
// makes an unnamed file of its size beside it, and the changes go there
// through the same buffers. The save copies in, inside the kernel, the
// pieces no write reached, and gives that copy the image's name. Where no
// such copy can be made, and for a format (which may lay the disc out
// anew), the disc is held in memory and saved from there; so is a disc that
// was read whole (a pipe, an unpacked image).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/flat_image.h"
#include "platform/media/image_files.h"
#include "platform/host/owned_fd.h"

namespace kov::disc_media {

namespace {

// A flat file as tracks of sectors with their identities: their bytes in the
// store, or read from the file (and its copy) as they are used.
class flat_medium final : public saved_medium {
public:
    flat_medium(std::string path, bool read_only) : path_(std::move(path)), read_only_(read_only) {}

    void load(std::vector<std::uint8_t> bytes);
    // The disc of an open file of a flat size, read as it is used.
    void load_lazily(int fd, std::size_t size);

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override {
        const stored_sector* s = find(cylinder, head, sector);
        if (s == nullptr) { return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark; }
        if (s->id.size_code != size_code) { return bios_sector_not_found; }
        if (s->size != data.size()) { return bios_data_error; }
        if (read_as_used()) {
            return read_through_pieces(s->offset, data) ? bios_ok : bios_data_error;  // the file failed to read
        }
        std::copy_n(store_.begin() + static_cast<std::ptrdiff_t>(s->offset), s->size, data.begin());
        return bios_ok;
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        if (read_only_) { return bios_write_protected; }
        stored_sector* s = find(cylinder, head, sector);
        if (s == nullptr) { return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark; }
        if (s->id.size_code != size_code) { return bios_sector_not_found; }
        if (s->size != data.size()) { return bios_data_error; }
        if (!start_changes()) { return bios_data_error; }
        if (copy_.get() >= 0) {
            if (!write_through_pieces(s->offset, data)) { return bios_data_error; }
            dirty_ = true;
            return bios_ok;
        }
        std::copy(data.begin(), data.end(), store_.begin() + static_cast<std::ptrdiff_t>(s->offset));
        dirty_ = true;
        return bios_ok;
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (read_only_) { return bios_write_protected; }
        if (!hold_whole()) { return bios_data_error; }
        last_track_ = nullptr;
        // A flat file holds one whole layout; a format starting at the first
        // track makes a new disc of it rather than a mixture of two layouts.
        if (cylinder == 0 && head == 0) {
            tracks_.clear();
            store_.clear();
        }
        std::vector<stored_sector>& track = tracks_[{cylinder, head}];
        track.clear();
        const std::size_t size = bytes_of(data_size_code);
        for (const sector_address& field : fields) {
            track.push_back({field, store_.size(), size});
            store_.resize(store_.size() + size, fill);
        }
        dirty_ = true;
        return bios_ok;
    }
    int finish() override;

private:
    // While the disc is read as it is used: the pieces the file is read in,
    // and how many are kept at once (the directory's, and the file being
    // copied, stay in while a copy goes from one to the other).
    static constexpr std::size_t piece_size = 32 * 1024;
    static constexpr std::size_t pieces_kept = 4;
    struct piece_buffer {
        std::size_t piece = SIZE_MAX;  // the piece it holds; SIZE_MAX for none
        std::uint64_t used = 0;
        bool changed = false;  // holds writes not yet in the copy
        std::unique_ptr<std::uint8_t[]> bytes;  // piece_size, allocated at first use
    };

    bool read_as_used() const { return file_.get() >= 0 || copy_.get() >= 0; }
    // The file a piece comes from: the copy once the piece was written to
    // it, else the image.
    int backing(std::size_t piece) const { return copy_.get() >= 0 && in_copy_[piece] ? copy_.get() : file_.get(); }
    std::span<std::uint8_t> piece_bytes(const piece_buffer& p) const {
        return {p.bytes.get(), std::min(piece_size, file_size_ - p.piece * piece_size)};
    }
    // Puts a piece's writes into the copy; false (the reason kept) when the
    // copy cannot take them.
    bool write_back(piece_buffer& p) {
        if (!p.changed) { return true; }
        if (!write_all_at(copy_.get(), p.piece * piece_size, piece_bytes(p))) {
            lost_ = errno;
            return false;
        }
        p.changed = false;
        in_copy_[p.piece] = true;
        return true;
    }
    bool write_back_all() {
        for (piece_buffer& p : pieces_) {
            if (!write_back(p)) { return false; }
        }
        return true;
    }
    // The buffer holding `piece`, read from the file if need be; nullptr
    // when the file failed to read or was cut short by another program, or
    // when the piece it gives way to could not be written back.
    piece_buffer* piece_of(std::size_t piece) {
        piece_buffer* pick = &pieces_[0];
        for (piece_buffer& p : pieces_) {
            if (p.piece == piece) {
                p.used = ++clock_;
                return &p;
            }
            if (p.used < pick->used) { pick = &p; }
        }
        if (pick->piece != SIZE_MAX && !write_back(*pick)) { return nullptr; }
        if (pick->bytes == nullptr) { pick->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(piece_size); }
        pick->piece = piece;
        if (!read_all_at(backing(piece), piece * piece_size, piece_bytes(*pick))) {
            pick->piece = SIZE_MAX;
            return nullptr;
        }
        pick->used = ++clock_;
        return pick;
    }
    // Calls `visit(piece, at, done, n)` for each stretch of `size` bytes
    // from `offset` on: `n` bytes at `at` in the piece's buffer, `done`
    // bytes into the stretch. False when a piece cannot be had.
    bool through_pieces(std::size_t offset, std::size_t size, const auto& visit) {
        for (std::size_t done = 0; done < size;) {
            const std::size_t at = offset + done;
            piece_buffer* piece = piece_of(at / piece_size);
            if (piece == nullptr) { return false; }
            const std::size_t n = std::min(size - done, piece_size - at % piece_size);
            visit(*piece, at % piece_size, done, n);
            done += n;
        }
        return true;
    }
    bool read_through_pieces(std::size_t offset, std::span<std::uint8_t> data) {
        return through_pieces(offset, data.size(), [&](piece_buffer& p, std::size_t at, std::size_t done, std::size_t n) {
            std::copy_n(p.bytes.get() + at, n, data.begin() + static_cast<std::ptrdiff_t>(done));
        });
    }
    bool write_through_pieces(std::size_t offset, std::span<const std::uint8_t> data) {
        return through_pieces(offset, data.size(), [&](piece_buffer& p, std::size_t at, std::size_t done, std::size_t n) {
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), n, p.bytes.get() + at);
            p.changed = true;
        });
    }
    // Before the first change: the copy the changes go to, or else the whole
    // disc in memory. False when the image cannot be read.
    bool start_changes() {
        if (copy_.get() >= 0 || file_.get() < 0) { return true; }
        struct stat info {};
        const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
        owned_fd copy(open_unnamed_copy_beside(path_, mode));
        if (copy.get() >= 0 && ::ftruncate(copy.get(), static_cast<off_t>(file_size_)) == 0) {
            // The pieces read so far are the image's, and still right.
            copy_ = std::move(copy);
            in_copy_.assign((file_size_ + piece_size - 1) / piece_size, false);
            return true;
        }
        return hold_file();
    }
    // Makes the copy the whole new disc: the writes still in the buffers,
    // then the pieces no write reached, from the image; lets go of the
    // image. False when either fails: `image_lost_` when the image no longer
    // holds the pieces (another program cut it short), else the reason kept.
    bool complete_copy() {
        if (!write_back_all()) { return false; }
        struct stat info {};
        image_lost_ = ::fstat(file_.get(), &info) != 0 || static_cast<std::size_t>(info.st_size) < file_size_;
        if (image_lost_) { return false; }
        for (std::size_t piece = 0; piece < in_copy_.size();) {
            std::size_t end = piece;
            while (end < in_copy_.size() && !in_copy_[end]) { ++end; }
            if (end > piece) {
                const std::size_t start = piece * piece_size;
                if (!copy_file_part(file_.get(), copy_.get(), start, std::min(end * piece_size, file_size_) - start)) {
                    lost_ = errno;
                    return false;
                }
            }
            piece = end + 1;
        }
        in_copy_.assign(in_copy_.size(), true);
        ::close(file_.release());
        return true;
    }
    // Reads the whole image into the store, and lets go of it.
    bool hold_file() {
        if (file_.get() < 0) { return true; }
        std::vector<std::uint8_t> whole(file_size_);
        if (!read_all_at(file_.get(), 0, whole)) { return false; }
        store_ = std::move(whole);
        pieces_ = {};
        ::close(file_.release());
        return true;
    }
    // The whole disc into the store, for a format that may lay it out anew.
    bool hold_whole() {
        if (copy_.get() >= 0) {
            if (!complete_copy()) { return false; }
            std::vector<std::uint8_t> whole(file_size_);
            if (!read_all_at(copy_.get(), 0, whole)) { return false; }
            store_ = std::move(whole);
            pieces_ = {};
            copy_ = owned_fd(-1);  // unnamed: it goes with its descriptor
            return true;
        }
        return hold_file();
    }

    struct stored_sector {
        sector_address id;
        std::size_t offset;  // of its data in store_
        std::size_t size;
    };
    stored_sector* find(int cylinder, int head, int sector) {
        // Sectors are asked for a track at a time: the track last found is
        // kept (until the tracks change).
        if (last_track_ == nullptr || last_where_ != std::pair{cylinder, head}) {
            const auto it = tracks_.find({cylinder, head});
            if (it == tracks_.end()) { return nullptr; }
            last_track_ = &it->second;
            last_where_ = {cylinder, head};
        }
        for (stored_sector& s : *last_track_) {
            if (s.id.cylinder == cylinder && s.id.head == head && s.id.sector == sector) { return &s; }
        }
        return nullptr;
    }
    // A track whose sectors lie one after the other in store_ from offset.
    void add_track(int cylinder, int head, int first, int count, int size_code, std::size_t offset) {
        last_track_ = nullptr;
        std::vector<stored_sector>& track = tracks_[{cylinder, head}];
        const std::size_t size = bytes_of(size_code);
        track.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            track.push_back({{static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                              static_cast<std::uint8_t>(first + i), static_cast<std::uint8_t>(size_code)},
                             offset + static_cast<std::size_t>(i) * size, size});
        }
    }

    std::string path_;
    bool read_only_;
    bool dirty_ = false;
    std::map<std::pair<int, int>, std::vector<stored_sector>> tracks_;
    std::vector<stored_sector>* last_track_ = nullptr;
    std::pair<int, int> last_where_{};
    std::vector<std::uint8_t> store_;  // the data of every sector
    // A disc file read as it is used: the image, open until the save or
    // until it is read whole into the store; the pieces in the buffers.
    owned_fd file_{-1};
    owned_fd copy_{-1};  // the unnamed copy that takes the changes
    std::vector<bool> in_copy_;  // which pieces the copy holds
    int lost_ = 0;       // why changes could not be put into the copy
    bool image_lost_ = false;  // the image was cut short under the copy
    std::size_t file_size_ = 0;
    std::array<piece_buffer, pieces_kept> pieces_{};
    std::uint64_t clock_ = 0;
};

struct flat_layout {
    int sectors;   // in the file
    int heads;
    int base;      // first sector number of a track
};
constexpr flat_layout flat_layouts[] = {
    {1280, 2, 0}, {1120, 1, 0}, {2464, 2, 1},
    {1056, 2, 0},  // the volume of a type 1 or 2 disc alone reads as type 1
};

// The tracks of a YUF disc of this many bytes; false when no layout has that size.
bool lay_out_yuf_disc(std::size_t size, const auto& add_track) {
    if (size % 256 != 0) { return false; }
    const int sectors = static_cast<int>(size / 256);
    for (const flat_layout& layout : flat_layouts) {
        if (layout.sectors != sectors) { continue; }
        for (int track = 0; track * 16 < sectors; ++track) {
            const int cylinder = layout.heads == 1 ? track : track / 2;
            const int head = layout.heads == 1 ? 0 : track % 2;
            add_track(cylinder, head, layout.base, static_cast<std::size_t>(track) * 16 * 256);
        }
        return true;
    }
    return false;
}

void flat_medium::load_lazily(int fd, std::size_t size) {
    file_ = owned_fd(fd);
    file_size_ = size;
    lay_out_yuf_disc(size, [this](int cylinder, int head, int base, std::size_t offset) {
        add_track(cylinder, head, base, 16, 1, offset);
    });
}

void flat_medium::load(std::vector<std::uint8_t> content) {
    store_ = std::move(content);
    const std::vector<std::uint8_t>& bytes = store_;
    if (lay_out_yuf_disc(bytes.size(), [this](int cylinder, int head, int base, std::size_t offset) {
            add_track(cylinder, head, base, 16, 1, offset);
        })) {
        return;
    }
    // A plain copy of a DOS disc: its boot sector gives the layout of its
    // 512-byte sectors.
    if (bytes.size() < 512 || get_le16(&bytes[11]) != 512) { return; }
    const int per_track = get_le16(&bytes[24]);
    const int heads = get_le16(&bytes[26]);
    if (per_track < 1 || per_track > 63 || heads < 1 || heads > 2) { return; }
    const std::size_t track_bytes = static_cast<std::size_t>(per_track) * 512;
    for (std::size_t track = 0; (track + 1) * track_bytes <= bytes.size() && track < 255 * 2; ++track) {
        const int cylinder = static_cast<int>(track) / heads;
        const int head = static_cast<int>(track) % heads;
        add_track(cylinder, head, 1, per_track, 2, track * track_bytes);
    }
}

int flat_medium::finish() {
    if (!dirty_) { return 0; }
    if (copy_.get() >= 0) {
        // The copy holds the new disc: it takes the image's place.
        const bool complete = complete_copy();
        owned_fd copy = std::move(copy_);
        pieces_ = {};
        if (!complete) {
            report(image_lost_ ? "The disc image " + path_ + " cannot be read.\n"
                               : "The disc image " + path_ + " was not saved (" + std::strerror(lost_) +
                                     "); the file is unchanged.\n");
            return -1;
        }
        if (!save_unnamed_copy(copy.get(), path_)) { return -1; }
        dirty_ = false;
        return 0;
    }
    // Saved from where the bytes are in memory.
    if (!hold_file()) {
        report("The disc image " + path_ + " cannot be read.\n");
        return -1;
    }
    const std::span<const std::uint8_t> held = store_;
    int heads = 1;
    int cylinders = 0;
    int base = -1;
    for (const auto& [where, track] : tracks_) {
        heads = std::max(heads, where.second + 1);
        cylinders = std::max(cylinders, where.first + 1);
        for (const stored_sector& s : track) { base = base < 0 ? s.id.sector : std::min<int>(base, s.id.sector); }
    }
    const int sectors = cylinders * heads * 16;
    bool fits = false;
    for (const flat_layout& layout : flat_layouts) {
        fits = fits || (layout.sectors == sectors && layout.heads == heads && layout.base == base);
    }
    const std::size_t file_bytes = static_cast<std::size_t>(sectors) * 256;
    // The place of each sector in the file; when every sector already lies
    // there in the store (a disc as it was read), the store is the file.
    std::vector<std::pair<std::size_t, std::size_t>> moves;  // store offset, file offset
    bool in_place = held.size() == file_bytes;
    for (const auto& [where, track] : tracks_) {
        for (const stored_sector& s : track) {
            const int r = s.id.sector - base;
            fits = fits && s.id.size_code == 1 && s.size == 256 && r >= 0 && r < 16;
            if (!fits) { break; }
            const std::size_t logical = static_cast<std::size_t>((where.first * heads + where.second) * 16 + r);
            in_place = in_place && s.offset == logical * 256;
            moves.emplace_back(s.offset, logical * 256);
        }
    }
    if (!fits) {
        report("The disc image " + path_ + " was not saved: a flat image holds only a YUF disc.\n");
        return -1;
    }
    std::vector<std::uint8_t> arranged;
    if (!in_place) {
        arranged.resize(file_bytes);
        for (const auto& [from, to] : moves) {
            std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(from), 256,
                        arranged.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    const std::span<const std::uint8_t> bytes = in_place ? held : std::span<const std::uint8_t>(arranged);
    struct stat info {};
    const mode_t mode = ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
    if (!save_bytes(path_, bytes, mode)) { return -1; }
    dirty_ = false;
    return 0;
}

}  // namespace

bool flat_size_fits(std::uint64_t bytes) {
    if (bytes % 256 != 0) { return false; }
    for (const flat_layout& layout : flat_layouts) {
        if (static_cast<std::uint64_t>(layout.sectors) * 256 == bytes) { return true; }
    }
    return false;
}

std::unique_ptr<saved_medium> make_flat_medium(const std::string& path, bool read_only,
                                               std::vector<std::uint8_t> content) {
    auto medium = std::make_unique<flat_medium>(path, read_only);
    medium->load(std::move(content));
    return medium;
}

std::unique_ptr<saved_medium> make_flat_medium_of_file(const std::string& path, bool read_only, int fd,
                                                       std::size_t size) {
    auto medium = std::make_unique<flat_medium>(path, read_only);
    medium->load_lazily(fd, size);
    return medium;
}

}  // namespace kov::disc_media
