// Compressed disc images: unpacked into a private temporary directory, the
// disc inside opened as any other image, and packed again over the original
// in one step when an operation changed it.
#include "platform/media/compressed_images.h"
#include "platform/media/image_files.h"
#include "platform/host/owned_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <bzlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kov::disc_media {

namespace {

// What unpacks to more than the largest disc image is refused as soon as it
// comes to more, having held one piece at a time.
constexpr std::size_t largest_image = largest_disc_image;
constexpr std::size_t chunk = std::size_t{1} << 16;

bool gzip_magic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 8;
}
bool bzip2_magic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
           bytes[3] <= '9';
}

// Both tools write a file made of several members (`cat a.gz b.gz`) as one
// stream; what follows the last member must be nothing or zero padding.
bool only_padding(std::span<const std::uint8_t> rest) {
    return std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
}

// The members of a gzip or bzip2 stream, unpacked a piece at a time: a disc
// of any size never needs more memory than the piece it is written out in.
class unpacker {
public:
    unpacker(compression kind, std::span<const std::uint8_t> packed) : kind_(kind), packed_(packed) {
        sound_ = kind_ == compression::gzip ? inflateInit2(&z_, 15 + 16) == Z_OK
                                            : BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
        started_ = sound_;
    }
    ~unpacker() { end(); }
    unpacker(const unpacker&) = delete;
    unpacker& operator=(const unpacker&) = delete;

    // Fills `into` from the start with the next bytes: how many, 0 at the
    // sound end of the stream, nullopt when it is cut short or corrupt.
    std::optional<std::size_t> next(std::span<std::uint8_t> into) {
        std::size_t made = 0;
        while (sound_ && !finished_ && made < into.size()) {
            const std::size_t room = std::min(into.size() - made, max_piece);
            const std::size_t before = taken_;
            std::size_t out = 0;
            const int status = step(into.subspan(made, room), out);
            made += out;
            if (status == member_end) {
                const auto rest = packed_.subspan(taken_);
                if (!(kind_ == compression::gzip ? gzip_magic(rest) : bzip2_magic(rest))) {
                    sound_ = only_padding(rest);
                    finished_ = true;
                } else {
                    restart();
                }
            } else if (status != progress || (out == 0 && taken_ == before)) {
                sound_ = false;  // corrupt, or the input ended inside a member
            }
        }
        if (!sound_) { return std::nullopt; }
        return made;
    }

private:
    enum { progress, member_end, failure };
    // More than the codecs' counters take at once is given in pieces.
    static constexpr std::size_t max_piece = std::size_t{1} << 30;

    // One call of the codec: `out` bytes made, input taken counted.
    int step(std::span<std::uint8_t> into, std::size_t& out) {
        const std::size_t given = std::min(packed_.size() - taken_, max_piece);
        auto* in = const_cast<std::uint8_t*>(packed_.data() + taken_);
        if (kind_ == compression::gzip) {
            z_.next_in = in;
            z_.avail_in = static_cast<uInt>(given);
            z_.next_out = into.data();
            z_.avail_out = static_cast<uInt>(into.size());
            const int status = inflate(&z_, Z_NO_FLUSH);
            out = into.size() - z_.avail_out;
            taken_ += given - z_.avail_in;
            // With room in the output, Z_BUF_ERROR is input that ended inside a member.
            return status == Z_STREAM_END ? member_end : status == Z_OK ? progress : failure;
        }
        bz_.next_in = reinterpret_cast<char*>(in);
        bz_.avail_in = static_cast<unsigned>(given);
        bz_.next_out = reinterpret_cast<char*>(into.data());
        bz_.avail_out = static_cast<unsigned>(into.size());
        const int status = BZ2_bzDecompress(&bz_);
        out = into.size() - bz_.avail_out;
        taken_ += given - bz_.avail_in;
        return status == BZ_STREAM_END ? member_end : status == BZ_OK ? progress : failure;
    }
    void restart() {
        if (kind_ == compression::gzip) {
            sound_ = inflateReset(&z_) == Z_OK;
            return;
        }
        BZ2_bzDecompressEnd(&bz_);
        bz_ = bz_stream{};
        sound_ = started_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
    }
    void end() {
        if (!started_) { return; }
        if (kind_ == compression::gzip) {
            inflateEnd(&z_);
        } else {
            BZ2_bzDecompressEnd(&bz_);
        }
        started_ = false;
    }

    compression kind_;
    std::span<const std::uint8_t> packed_;
    std::size_t taken_ = 0;
    z_stream z_{};
    bz_stream bz_{};
    bool started_ = false;
    bool sound_ = false;
    bool finished_ = false;
};

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& plain) {
    z_stream z{};
    // The gzip wrapper (window bits + 16), with no name and no time in its
    // header: the same disc packs to the same bytes. Every save packs the
    // whole disc again: level 1 costs a tenth of level 9 on a disc of text
    // for a file a fifth larger, on discs that are a megabyte at most.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) { return {}; }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> bzip2(const std::vector<std::uint8_t>& plain) {
    // At most 1% and 600 bytes more than the input, says libbz2.
    std::vector<std::uint8_t> out(plain.size() + plain.size() / 100 + 601);
    auto length = static_cast<unsigned>(out.size());
    const int status = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                                reinterpret_cast<char*>(const_cast<std::uint8_t*>(plain.data())),
                                                static_cast<unsigned>(plain.size()), 9, 0, 0);
    out.resize(status == BZ_OK ? length : 0);
    return out;
}

const char* kind_name(compression kind) { return kind == compression::gzip ? "gzip" : "bzip2"; }

// The name of the disc inside: the file's name without .gz or .bz2, so that
// a new one gets the kind its inner extension names (new.img.gz is flat).
std::string inner_name(const std::string& path, compression kind) {
    const std::string name = base_name_of(path);
    const std::size_t suffix = kind == compression::gzip ? 3 : 4;
    if (compression_for_name(path) != kind || name.size() <= suffix) { return name; }
    return std::string(name.begin(), name.end() - static_cast<std::ptrdiff_t>(suffix));
}

// Where the unpacked copies go: $TMPDIR, else /tmp.
std::string temporary_root() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The line after "cannot be unpacked" when the temporary directory is what
// failed (error `number`): the image itself is not to blame.
std::string temporary_directory_problem(int number) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string named = temporary_root() + (tmp != nullptr && *tmp != '\0' ? " (TMPDIR)" : "");
    std::string why;
    switch (number) {
    case ENOENT: why = "does not exist"; break;
    case ENOTDIR: why = "is not a directory"; break;
    case EACCES:
    case EPERM: why = "cannot be written by this user"; break;
    case EROFS: why = "is on a read-only file system"; break;
    case ENOSPC:
    case EDQUOT: why = "has no room left for it"; break;
    default: why = std::string("cannot be used (") + std::strerror(number) + ")"; break;
    }
    return "The unpacked copy goes into the temporary directory " + named + ", which " + why + ".\n";
}

// The unpacked copies live in directories of their run's own under $TMPDIR,
// each locked (flock) by its run for as long as the run uses it. A run that
// was killed cannot remove its directory, but its lock goes with it: the
// next run that unpacks an image removes every such directory of this user
// whose lock is free. One that the sweep took between its making and its
// lock is found gone (or still locked by the sweep) by its run, which makes
// another.
constexpr std::string_view unpacked_prefix = "kov-unpacked-";
constexpr std::size_t random_part = 6;  // mkdtemp's XXXXXX

// Removes the directories of runs that are gone (see above).
void remove_left_directories(const std::string& root) {
    // A listing that fails part-way ends the clean-up: it is never worth
    // the operation (the iterator is stepped by hand so that it cannot throw).
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != unpacked_prefix.size() + random_part || !name.starts_with(unpacked_prefix)) { continue; }
        const owned_fd fd(::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) { continue; }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) { continue; }  // its run is still at work
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// A directory of this run's own under $TMPDIR, removed with all it holds.
class private_directory {
public:
    private_directory() = default;
    private_directory(const private_directory&) = delete;
    private_directory& operator=(const private_directory&) = delete;
    ~private_directory() {
        std::error_code ignored;
        if (!path_.empty()) { std::filesystem::remove_all(path_, ignored); }
    }
    // false (errno set) when none can be made.
    bool make() {
        const std::string root = temporary_root();
        remove_left_directories(root);
        for (int tries = 0; tries < 10; ++tries) {
            std::string name = root + "/" + std::string(unpacked_prefix) + std::string(random_part, 'X');
            if (::mkdtemp(name.data()) == nullptr) { return false; }
            owned_fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.get() < 0) {
                if (errno == ENOENT) { continue; }  // swept already
                return false;
            }
            // Where the file system has no such locks, nothing is ever swept.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) { continue; }  // being swept
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0) { return false; }
            if (info.st_nlink == 0) { continue; }  // swept before the lock
            path_ = name;
            lock_ = std::move(fd);
            return true;
        }
        errno = EAGAIN;
        return false;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    owned_fd lock_{-1};
};

// Whether the unpacked bytes of `packed` are `plain`, unpacked a piece at a
// time.
bool unpacks_to(compression kind, std::span<const std::uint8_t> packed, std::span<const std::uint8_t> plain) {
    unpacker stream(kind, packed);
    std::vector<std::uint8_t> piece(chunk);
    std::size_t seen = 0;
    for (;;) {
        const auto made = stream.next(piece);
        if (!made) { return false; }
        if (*made == 0) { return seen == plain.size(); }
        if (*made > plain.size() - seen || !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*made),
                                                       plain.begin() + static_cast<std::ptrdiff_t>(seen))) {
            return false;
        }
        seen += *made;
    }
}

// The disc inside a compressed image. The members are destroyed in reverse:
// the inner medium lets go of its file before the directory is removed, and
// the unpacked copy is the user's file in messages till then.
class compressed_medium final : public saved_medium {
public:
    compressed_medium(std::string path, compression kind, mode_t mode, bool read_only, bool existed,
                      std::vector<std::uint8_t> packed, std::unique_ptr<private_directory> directory,
                      std::string inner_path, std::unique_ptr<saved_medium> inner)
        : path_(std::move(path)), kind_(kind), mode_(mode), read_only_(read_only), existed_(existed),
          packed_(std::move(packed)), directory_(std::move(directory)), inner_path_(std::move(inner_path)),
          shown_(inner_path_, path_), inner_(std::move(inner)) {}

    int read(int c, int h, int s, int size, std::span<std::uint8_t> data) override {
        return inner_->read(c, h, s, size, data);
    }
    int write(int c, int h, int s, int size, std::span<const std::uint8_t> data) override {
        return inner_->write(c, h, s, size, data);
    }
    int format(int c, int h, std::span<const sector_address> fields, int size, std::uint8_t fill) override {
        return inner_->format(c, h, fields, size, fill);
    }
    void reset() override { inner_->reset(); }
    [[nodiscard]] bool marks_damage() const override { return inner_->marks_damage(); }
    std::vector<int> track_order(int c, int h) override { return inner_->track_order(c, h); }
    int write_damaged(int c, int h, int s, int size, std::span<const std::uint8_t> data) override {
        return inner_->write_damaged(c, h, s, size, data);
    }
    // A flux image inside tells how each sector came off the disc.
    read_quality sector_quality(int c, int h, int s) override { return inner_->sector_quality(c, h, s); }
    bool every_other_track() override { return inner_->every_other_track(); }

    [[nodiscard]] std::string write_protection() const override { return inner_->write_protection(); }

    int finish() override {
        if (inner_->finish() != 0) { return -1; }
        if (read_only_) { return 0; }
        struct stat info {};
        if (!existed_ && ::stat(inner_path_.c_str(), &info) != 0) { return 0; }  // never formatted
        const auto now = read_whole_file(inner_path_);
        // Unchanged: the file stays as it is.
        if (now && existed_ && unpacks_to(kind_, packed_, *now)) { return 0; }
        std::string why = now ? std::string{} : std::strerror(errno);
        if (now) {
            std::vector<std::uint8_t> packed = compress(kind_, *now);
            if (packed.empty()) {
                why = std::string(kind_name(kind_)) + " failed";
            } else {
                if (!save_bytes(path_, packed, mode_)) { return -1; }  // the save said why
                packed_ = std::move(packed);
                existed_ = true;
                return 0;
            }
        }
        report("The disc image " + path_ + " was not saved (" + why + "); the file is unchanged.\n");
        return -1;
    }

private:
    std::string path_;
    compression kind_;
    mode_t mode_;
    bool read_only_;
    bool existed_;
    std::vector<std::uint8_t> packed_;  // what the file holds now
    std::unique_ptr<private_directory> directory_;
    std::string inner_path_;
    shown_as shown_;
    std::unique_ptr<saved_medium> inner_;
};

std::unique_ptr<private_directory> work_directory(const std::string& path) {
    auto directory = std::make_unique<private_directory>();
    if (!directory->make()) {
        const int number = errno;
        report("The disc image " + path + " cannot be unpacked (" + std::strerror(number) + ").\n" +
               temporary_directory_problem(number));
        return nullptr;
    }
    return directory;
}

// What unpacking into the copy came to.
enum class unpacked { done, damaged, too_large, not_written };

// Unpacks `packed` into the new file `copy`, a piece at a time, refusing
// the image as soon as it comes to more than any disc.
unpacked unpack_into(compression kind, std::span<const std::uint8_t> packed, const std::string& copy) {
    const owned_fd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) { return unpacked::not_written; }
    unpacker stream(kind, packed);
    std::vector<std::uint8_t> piece(chunk);
    for (std::size_t total = 0;;) {
        const auto made = stream.next(piece);
        if (!made) { return unpacked::damaged; }
        if (*made == 0) { return unpacked::done; }
        if (*made > largest_image - total) { return unpacked::too_large; }
        if (!write_all_at(fd.get(), total, std::span<const std::uint8_t>(piece).first(*made))) {
            return unpacked::not_written;
        }
        total += *made;
    }
}

}  // namespace

compression compression_of(const std::vector<std::uint8_t>& bytes) {
    if (gzip_magic(bytes)) { return compression::gzip; }
    if (bzip2_magic(bytes)) { return compression::bzip2; }
    return compression::none;
}

compression compression_for_name(const std::string& path) {
    std::string name = base_name_of(path);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (name.size() > 3 && name.ends_with(".gz")) { return compression::gzip; }
    if (name.size() > 4 && name.ends_with(".bz2")) { return compression::bzip2; }
    return compression::none;
}

std::optional<std::vector<std::uint8_t>> decompress(compression kind, const std::vector<std::uint8_t>& packed,
                                                    std::size_t limit) {
    if (kind == compression::none) { return packed; }
    unpacker stream(kind, packed);
    std::vector<std::uint8_t> plain;
    for (;;) {
        const std::size_t have = plain.size();
        plain.resize(have + chunk);
        const auto made = stream.next(std::span<std::uint8_t>(plain).subspan(have));
        if (!made || *made > limit - std::min(limit, have)) { return std::nullopt; }
        plain.resize(have + *made);
        if (*made == 0) { return plain; }
    }
}

std::vector<std::uint8_t> compress(compression kind, const std::vector<std::uint8_t>& plain) {
    switch (kind) {
    case compression::gzip: return gzip(plain);
    case compression::bzip2: return bzip2(plain);
    case compression::none: break;
    }
    return plain;
}

std::unique_ptr<saved_medium> open_compressed_image(const std::string& path, bool read_only,
                                                    const std::vector<std::uint8_t>& packed,
                                                    image_opener open_inner) {
    const compression kind = compression_of(packed);
    auto directory = work_directory(path);
    if (directory == nullptr) { return nullptr; }
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
    const std::string inner_path = directory->path() + "/" + inner_name(path, kind);
    // A scratch copy in a directory of this run's own: not flushed (a run
    // that stops leaves the original as it was).
    switch (unpack_into(kind, packed, inner_path)) {
    case unpacked::done: break;
    case unpacked::damaged:
        report("The disc image " + path + " is damaged (its " + kind_name(kind) +
               " data is cut short or corrupt) and cannot be used.\n");
        return nullptr;
    case unpacked::too_large:
        report("The disc image " + path + " unpacks to more than any disc holds (over " +
               std::to_string(largest_image >> 20) + " MB) and cannot be used.\n");
        return nullptr;
    case unpacked::not_written: {
        const int number = errno;
        report("The disc image " + path + " cannot be unpacked (" + std::strerror(number) + ").\n" +
               temporary_directory_problem(number));
        return nullptr;
    }
    }
    // The copy of a write-protected image is write-protected too, so that
    // the disc inside reads as such.
    if (read_only && ::chmod(inner_path.c_str(), 0400) != 0) {
        const int number = errno;
        report("The disc image " + path + " cannot be unpacked (" + std::strerror(number) + ").\n" +
               temporary_directory_problem(number));
        return nullptr;
    }
    // Messages about the disc inside name the user's file from its opening on.
    const shown_as shown(inner_path, path);
    auto inner = open_inner(inner_path, path);
    if (inner == nullptr) { return nullptr; }
    return std::make_unique<compressed_medium>(path, kind, mode, read_only, true, packed, std::move(directory),
                                               inner_path, std::move(inner));
}

std::unique_ptr<saved_medium> blank_compressed_image(const std::string& path, image_opener open_inner) {
    const compression kind = compression_for_name(path);
    auto directory = work_directory(path);
    if (directory == nullptr) { return nullptr; }
    const std::string inner_path = directory->path() + "/" + inner_name(path, kind);
    auto inner = open_inner(inner_path, path);
    if (inner == nullptr) { return nullptr; }
    return std::make_unique<compressed_medium>(path, kind, new_file_mode(), false, false,
                                               std::vector<std::uint8_t>{}, std::move(directory), inner_path,
                                               std::move(inner));
}

}  // namespace kov::disc_media
