// The host files behind the disc images, shared by the image backends: the
// helpers of the atomic save, one-time reads of pipes, memory files for
// libdsk, and the report of a problem with a disc.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>


namespace kov::disc_media {

// Far above any disc image the program holds (a few megabytes; a flux dump
// of many revolutions some tens): a file to be read whole, or a compressed
// disc unpacked, that comes to more is no disc, and is refused before it
// takes the memory.
inline constexpr std::size_t largest_disc_image = std::size_t{64} << 20;

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path);
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);
// Write-protected: no write permission bit at all, or no write access.
bool file_read_only(const std::string& path);
// Why file_read_only holds, in the user's terms ("" when it does not).
std::string read_only_reason(const std::string& path);
mode_t new_file_mode();
// The file an image path stands for: symbolic links followed (also one
// whose target does not exist yet), so that a save lands beside the real
// image. `read_only` is set when the file can be read but not saved under
// any name found (a deleted file reached through /proc).
std::string image_target(const std::string& path, bool& read_only);
// Removes the temporary copies a killed run left beside the image `path`
// (.NAME.kov-XXXXXX). Only for a run that holds the image's lock
// exclusively: every run that makes one holds that lock until it is gone.
void remove_left_copies(const std::string& path);
// A temporary file beside `path`, or "" when none can be made.
std::string make_temp_beside(const std::string& path, mode_t mode);
// Puts the finished temporary copy `temp` in place of the image at `path`:
// flushed and renamed over it, or, for an image with more hard links,
// written into it (see image_files.cpp). False after a message; the image
// is then unchanged, or completed at its next use where the message says so.
bool save_temp(const std::string& temp, const std::string& path);
// The same for a disc whose new contents are in memory.
bool save_bytes(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode);
// All of `bytes` written at `start` of `fd`, or `into` filled from there;
// false with errno set (EIO for a write that took nothing, or a file that
// ends before).
bool write_all_at(int fd, std::size_t start, std::span<const std::uint8_t> bytes);
bool read_all_at(int fd, std::size_t start, std::span<std::uint8_t> into);
// A new file without a name in the directory of `path`, open for reading
// and writing, for a new disc to be built in before it takes the image's
// place; -1 where the host has none (it then goes with its descriptor, so a
// run that is killed leaves nothing behind).
int open_unnamed_copy_beside(const std::string& path, mode_t mode);
// Copies `size` bytes at `start` of one file to the same place in another,
// inside the kernel where it can; false when `from` ends before or `to`
// cannot take them.
bool copy_file_part(int from, int to, std::size_t start, std::size_t size);
// Puts the unnamed copy `fd` (open_unnamed_copy_beside) in place of the
// image at `path`, as save_temp does a named one. False after a message.
bool save_unnamed_copy(int fd, const std::string& path);
// Writes `bytes` as the whole of the file at `path` (made if need be, not
// flushed): a scratch copy. False with errno set.
bool write_scratch_file(const std::string& path, std::span<const std::uint8_t> bytes);
// Completes a save into a hard-linked image that a run did not finish (it
// was killed, or the write failed). False after a message: the image is
// then not to be used.
bool finish_interrupted_save(const std::string& path);

// A source that can be read only once (a pipe, a FIFO, a socket): its whole
// content, opened without waiting for a writer; nullopt with the reason.
std::optional<std::vector<std::uint8_t>> read_stream_once(const std::string& path, std::string& why);

// Bytes held in an anonymous memory file, for libdsk, which wants a path
// of a regular file to open. The file goes with the object.
class memory_file {
public:
    explicit memory_file(const std::vector<std::uint8_t>& bytes);
    ~memory_file();
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
    // "/proc/self/fd/N", or "" when no memory file could be made.
    [[nodiscard]] std::string path() const;

private:
    int fd_ = -1;
};
// A problem with a disc, on the screen or the standard error stream.
void report(const std::string& text);
// While one lives, the reports call the file `file` by the name `shown`:
// the unpacked copy of a compressed image is the user's file to them.
class shown_as {
public:
    shown_as(std::string file, std::string shown);
    ~shown_as();
    shown_as(const shown_as&) = delete;
    shown_as& operator=(const shown_as&) = delete;

private:
    std::string file_;
};
std::size_t bytes_of(int size_code);  // 128 << size code
std::uint16_t get_le16(const std::uint8_t* p);
bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic);

}  // namespace kov::disc_media
