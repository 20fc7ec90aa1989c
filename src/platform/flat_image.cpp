// Flat images: 256-byte sectors in logical order, held in memory as tracks
// of sectors with their identities and written back whole. The file's bytes
// are kept as they were read; sectors point into them, so opening a disc
// costs no copy. A disc file is read as it is used, a piece at its first
// use (a catalog reads the label and the directory, not the whole disc),
// and whole before it is saved or formatted.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/disc_media.h"
#include "platform/owned_fd.h"

namespace kov::disc_media {

namespace {

// A flat file held in memory as tracks of sectors with their identities.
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
        if (!have(s->offset, s->size)) { return bios_data_error; }  // the file failed to read
        std::copy_n(bytes().begin() + static_cast<std::ptrdiff_t>(s->offset), s->size, data.begin());
        return bios_ok;
    }
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override {
        if (read_only_) { return bios_write_protected; }
        stored_sector* s = find(cylinder, head, sector);
        if (s == nullptr) { return tracks_.contains({cylinder, head}) ? bios_sector_not_found : bios_no_address_mark; }
        if (s->id.size_code != size_code) { return bios_sector_not_found; }
        if (s->size != data.size()) { return bios_data_error; }
        if (!have(s->offset, s->size)) { return bios_data_error; }
        std::copy(data.begin(), data.end(), bytes().begin() + static_cast<std::ptrdiff_t>(s->offset));
        dirty_ = true;
        return bios_ok;
    }
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override {
        if (read_only_) { return bios_write_protected; }
        if (!hold_whole()) { return bios_data_error; }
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
    // Pieces of the file read at their first use.
    static constexpr std::size_t piece_size = 64 * 1024;

    std::span<std::uint8_t> bytes() {
        return file_.get() >= 0 ? std::span<std::uint8_t>(lazy_.get(), lazy_size_) : std::span<std::uint8_t>(store_);
    }
    // Makes sure that the bytes at [offset, offset + size) have been read.
    bool have(std::size_t offset, std::size_t size) {
        if (file_.get() < 0) { return true; }
        for (std::size_t piece = offset / piece_size; piece * piece_size < offset + size; ++piece) {
            if (read_[piece]) { continue; }
            const std::size_t start = piece * piece_size;
            const std::size_t length = std::min(piece_size, lazy_size_ - start);
            for (std::size_t done = 0; done < length;) {
                const ssize_t n = ::pread(file_.get(), lazy_.get() + start + done, length - done,
                                          static_cast<off_t>(start + done));
                if (n < 0 && errno == EINTR) { continue; }
                if (n <= 0) { return false; }  // failed, or cut short by another program
                done += static_cast<std::size_t>(n);
            }
            read_[piece] = true;
        }
        return true;
    }
    // Reads what is left of the file into the store, and lets go of it.
    bool hold_whole() {
        if (file_.get() < 0) { return true; }
        if (!have(0, lazy_size_)) { return false; }
        store_.assign(lazy_.get(), lazy_.get() + lazy_size_);
        lazy_.reset();
        ::close(file_.release());
        return true;
    }

    struct stored_sector {
        sector_address id;
        std::size_t offset;  // of its data in store_
        std::size_t size;
    };
    stored_sector* find(int cylinder, int head, int sector) {
        const auto it = tracks_.find({cylinder, head});
        if (it == tracks_.end()) { return nullptr; }
        for (stored_sector& s : it->second) {
            if (s.id.cylinder == cylinder && s.id.head == head && s.id.sector == sector) { return &s; }
        }
        return nullptr;
    }
    // A track whose sectors lie one after the other in store_ from offset.
    void add_track(int cylinder, int head, int first, int count, int size_code, std::size_t offset) {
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
    std::vector<std::uint8_t> store_;  // the data of every sector
    // While the disc is read as it is used: the file, its bytes so far
    // (left uninitialised, so that pieces never read cost no memory), and
    // which pieces are in.
    owned_fd file_{-1};
    std::unique_ptr<std::uint8_t[]> lazy_;
    std::size_t lazy_size_ = 0;
    std::vector<bool> read_;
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
    lazy_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    lazy_size_ = size;
    read_.assign((size + piece_size - 1) / piece_size, false);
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
    // Saved from where the bytes are: the read pieces need no second copy.
    if (!have(0, lazy_size_)) {
        report("The disc image " + path_ + " cannot be read.\n");
        return -1;
    }
    const std::span<const std::uint8_t> held = bytes();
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
