// Compressed disc images: unpacked into a private temporary directory, the
// disc inside opened as any other image, and packed again over the original
// in one step when an operation changed it.
#include "platform/media/compressed_images.h"
#include "platform/media/image_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include <bzlib.h>
#include <sys/stat.h>
#include <zlib.h>

namespace kov::disc_media {

namespace {

// Far above any floppy image (a few megabytes); what unpacks to more is no
// disc, and is refused before it fills the memory.
constexpr std::size_t largest_image = std::size_t{64} << 20;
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

std::optional<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> packed, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) { return std::nullopt; }
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    bool sound = false;
    for (;;) {
        const std::size_t have = out.size();
        out.resize(have + chunk);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(chunk);
        const int status = inflate(&z, Z_NO_FLUSH);
        out.resize(have + chunk - z.avail_out);
        if (out.size() > limit) { break; }
        if (status == Z_STREAM_END) {
            const auto rest = packed.subspan(packed.size() - z.avail_in);
            if (!gzip_magic(rest)) {
                sound = only_padding(rest);
                break;
            }
            if (inflateReset(&z) != Z_OK) { break; }
            continue;
        }
        // Anything but progress is an error; with the output never full, so
        // is Z_BUF_ERROR: the input ended inside a member.
        if (status != Z_OK) { break; }
    }
    inflateEnd(&z);
    if (!sound) { return std::nullopt; }
    return out;
}

std::optional<std::vector<std::uint8_t>> bunzip2(std::span<const std::uint8_t> packed, std::size_t limit) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) { return std::nullopt; }
    std::vector<std::uint8_t> out;
    s.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(packed.data()));
    s.avail_in = static_cast<unsigned>(packed.size());
    bool sound = false;
    for (;;) {
        const std::size_t have = out.size();
        out.resize(have + chunk);
        s.next_out = reinterpret_cast<char*>(out.data() + have);
        s.avail_out = static_cast<unsigned>(chunk);
        const int status = BZ2_bzDecompress(&s);
        out.resize(have + chunk - s.avail_out);
        if (out.size() > limit) { break; }
        if (status == BZ_STREAM_END) {
            const auto rest = packed.subspan(packed.size() - s.avail_in);
            if (!bzip2_magic(rest)) {
                sound = only_padding(rest);
                break;
            }
            BZ2_bzDecompressEnd(&s);
            s = bz_stream{};
            if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) { return std::nullopt; }
            s.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(rest.data()));
            s.avail_in = static_cast<unsigned>(rest.size());
            continue;
        }
        if (status != BZ_OK) { break; }
        if (s.avail_in == 0 && s.avail_out != 0) { break; }  // cut short
    }
    BZ2_bzDecompressEnd(&s);
    if (!sound) { return std::nullopt; }
    return out;
}

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& plain) {
    z_stream z{};
    // The gzip wrapper (window bits + 16), with no name and no time in its
    // header: the same disc packs to the same bytes.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) { return {}; }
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

// A directory of this process's own under $TMPDIR, removed with all it holds.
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
        std::string name = temporary_root() + "/kov-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) { return false; }
        path_ = name;
        return true;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The disc inside a compressed image. The members are destroyed in reverse:
// the inner medium lets go of its file before the directory is removed.
class compressed_medium final : public saved_medium {
public:
    compressed_medium(std::string path, compression kind, mode_t mode, bool read_only, bool existed,
                      std::vector<std::uint8_t> plain, std::unique_ptr<private_directory> directory,
                      std::string inner_path, std::unique_ptr<saved_medium> inner)
        : path_(std::move(path)), kind_(kind), mode_(mode), read_only_(read_only), existed_(existed),
          plain_(std::move(plain)), directory_(std::move(directory)), inner_path_(std::move(inner_path)),
          inner_(std::move(inner)) {}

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
        if (now && existed_ && *now == plain_) { return 0; }  // unchanged: the file stays as it is
        std::string why = now ? std::string{} : std::strerror(errno);
        if (now) {
            const std::vector<std::uint8_t> packed = compress(kind_, *now);
            if (packed.empty()) {
                why = std::string(kind_name(kind_)) + " failed";
            } else {
                if (!save_bytes(path_, packed, mode_)) { return -1; }  // the save said why
                plain_ = *now;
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
    std::vector<std::uint8_t> plain_;
    std::unique_ptr<private_directory> directory_;
    std::string inner_path_;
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
    switch (kind) {
    case compression::gzip: return gunzip(packed, limit);
    case compression::bzip2: return bunzip2(packed, limit);
    case compression::none: break;
    }
    return packed;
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
    auto plain = decompress(kind, packed, largest_image);
    if (!plain) {
        report("The disc image " + path + " is damaged (its " + kind_name(kind) +
               " data is cut short, corrupt or larger than any disc) and cannot be used.\n");
        return nullptr;
    }
    auto directory = work_directory(path);
    if (directory == nullptr) { return nullptr; }
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
    const std::string inner_path = directory->path() + "/" + inner_name(path, kind);
    // A scratch copy in a directory of this run's own: not flushed (a run
    // that stops leaves the original as it was). The copy of a
    // write-protected image is write-protected too, so that the disc inside
    // reads as such.
    if (!write_scratch_file(inner_path, *plain) || ::chmod(inner_path.c_str(), read_only ? 0400 : 0600) != 0) {
        const int number = errno;
        report("The disc image " + path + " cannot be unpacked (" + std::strerror(number) + ").\n" +
               temporary_directory_problem(number));
        return nullptr;
    }
    auto inner = open_inner(inner_path, path);
    if (inner == nullptr) { return nullptr; }
    return std::make_unique<compressed_medium>(path, kind, mode, read_only, true, std::move(*plain),
                                               std::move(directory), inner_path, std::move(inner));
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
