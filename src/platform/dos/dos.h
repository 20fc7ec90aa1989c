// The emulated DOS: drive services and file services.
//
// Everything above the platform does its file and directory work through
// these calls, exactly as it would through the DOS services of a PC. Paths are
// DOS paths ("A:\WORK\FILE.TXT", "work\memo.txt", "C:", "..") resolved against
// the machine's drive table (machine.h); the platform maps them onto host
// directories and never lets a DOS path leave its drive's root.
//
// Failures follow DOS: file calls return -1 and leave the DOS error code in
// dos_last_error(); drive-level failures (no disc, unknown medium) also raise
// the critical-error handler, which the frame installs at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_errors.h"

namespace kov {

using dos_handle = int;  // DOS file handle; 0..4 are never handed out

enum class open_mode : int { read = 0, write = 1, read_write = 2 };

// ---- critical-error vector (int 24h) --------------------------------------
void dos_set_critical_error_handler(critical_error_handler handler);

// ---- drive services -------------------------------------------------------
void dos_select_disk(int drive);   // 0Eh; 0 = A:
int dos_get_current_drive();       // 19h
// 1Ch: false on failure (critical error raised, code passed to the handler).
bool dos_get_drive_data(int drive, int& sectors_per_cluster, int& bytes_per_sector,
                        std::uint32_t& clusters, std::uint8_t& media_descriptor);
// 36h: free clusters; false on failure.
bool dos_get_disk_free(int drive, std::uint32_t& available_clusters,
                       int& sectors_per_cluster, int& bytes_per_sector);
// The bytes free on the drive as the host has them: the same look as 36h,
// but not capped below 2 GiB as the DOS figures are (a --free figure still
// bounds it). What a file may take is judged by this figure; false on
// failure, as 36h fails.
bool dos_get_host_free_bytes(int drive, std::uint64_t& bytes);
// 47h: path without drive and leading backslash ("" at the root); false on failure.
bool dos_get_current_dir(int drive, std::string& path);
bool dos_change_dir(std::string_view path);  // 3Bh
// True when both paths lead to one existing host file or directory (the same
// device and inode, links followed): drive letters mapped onto one host
// directory, symbolic links and bind mounts all meet there. False when they
// differ or either cannot be reached.
bool dos_same_entry(std::string_view path1, std::string_view path2);
void dos_get_date(int& year, int& month, int& day);          // 2Ah, full year
void dos_get_time(int& hour, int& minute, int& second);      // 2Ch

// ---- file services --------------------------------------------------------
dos_error dos_last_error();

dos_handle dos_open(std::string_view path, open_mode mode);  // 3Dh; -1 on failure
// 3Dh for reading a file that must be its directory's own: a symbolic link
// in the last name, wherever it leads, is refused with access_denied and
// `is_link` set (also when a link takes the name while it is opened).
dos_handle dos_open_unlinked(std::string_view path, bool& is_link);
dos_handle dos_create(std::string_view path);      // 3Ch: create or truncate, read/write
// A file of no name, read/write, held in memory and gone when it is closed:
// where a file of a disc is put together (a conversion, a load address)
// before its sectors are written, or taken apart after they were read.
dos_handle dos_create_scratch();
// 5Bh: fails with file_exists. With `read_only` the new file has that
// attribute from the start, as CX bit 0 asks; the handle still writes.
dos_handle dos_create_new(std::string_view path, bool read_only = false);
long dos_read(dos_handle h, std::span<std::uint8_t> buffer);        // bytes read or -1
long dos_write(dos_handle h, std::span<const std::uint8_t> data);   // bytes written or -1
// 42h: whence 0 = start, 1 = current, 2 = end; new position or -1.
long dos_seek(dos_handle h, long offset, int whence);
int dos_close(dos_handle h);                       // 0 or -1
int dos_delete(std::string_view path);             // 41h; 0 or -1
// 39h: makes the directory `path` (its parent must be there); fails with
// access_denied when the name is taken. The new name is flushed to the
// medium with its parent. 0 or -1.
int dos_make_directory(std::string_view path);
// 56h: fails with access_denied when the new name exists (never replaces).
int dos_rename(std::string_view from, std::string_view to);
// Replaces `to` by `from` in one atomic step (used where a crash must never
// leave neither name); 0 or -1. Refused like a delete when `to` is read-only.
int dos_replace(std::string_view from, std::string_view to);
// Makes `alias` a second name of `existing` (a hard link, or a copy where the
// host cannot link); 0 or -1; fails when `alias` exists.
int dos_link(std::string_view existing, std::string_view alias);
// Flushes a file's contents to the medium (before a replacing rename).
int dos_commit(dos_handle h);
// Flushes a directory's own entries (the names made, renamed or removed in
// it) to the medium; `path` names the directory ("WORK\\", "C:", ".").
int dos_commit_directory(std::string_view path);
// Flushes everything written so far on the medium holding the directory
// `path`: one flush for a batch of files, before an index names them.
int dos_commit_drive(std::string_view path);
// The directory part of a DOS path to a file ("WORK\\MEMO.TXT" gives
// "WORK\\", "MEMO.TXT" gives ""), for dos_commit_directory.
std::string dos_directory_of(std::string_view path);
bool dos_exists(std::string_view path);            // the access check: file or directory
int dos_get_readonly(std::string_view path);       // 1, 0, or -1 when it cannot be found
int dos_set_readonly(std::string_view path, bool readonly);  // 0 or -1
int dos_set_handle_readonly(dos_handle h, bool readonly);    // the same for an open file
// Files rest read-only: the first existing file that a call above could not
// make read-only since the last call of this (a host failure; a read-only
// medium and a file that already was are left out), as the message that
// says so ("Cannot make PATH read-only (why).\n"), or empty. Taking it
// forgets it. The frame reports it at the end of an operation that had
// otherwise gone well.
std::string dos_take_readonly_failure();
// True when the path's last name is a symbolic link to a file or directory
// inside its drive (a dangling link or one leading outside gives false, as
// such a name is no DOS file at all).
bool dos_is_link(std::string_view path);

// ---- streams --------------------------------------------------------------
// A destination that is no file: "-" and the host's /dev/stdout name standard
// output, whatever it is (a terminal, pipe or file it was sent to); any other
// path names a stream when it leads to a character device or a FIFO.
bool dos_is_stream(std::string_view path);
// Opens such a stream for writing: nothing is created, truncated or removed.
// A FIFO nobody reads fails with dos_error::not_ready (the open never waits
// for a reader); -1 on failure.
dos_handle dos_open_stream(std::string_view path);
// Whether what the handle writes goes where standard output goes.
bool dos_is_standard_output(dos_handle h);

// The command processor's "DIR <path> /W /P": a wide listing with paging,
// written by console output; made inside the program, never by a shell.
int dos_dir_listing(std::string_view path);

// Owns one open DOS handle; closes it when it goes out of scope.
class dos_file {
public:
    dos_file() = default;
    explicit dos_file(dos_handle h) : handle_(h) {}
    dos_file(const dos_file&) = delete;
    dos_file& operator=(const dos_file&) = delete;
    dos_file(dos_file&& other) noexcept : handle_(other.release()) {}
    dos_file& operator=(dos_file&& other) noexcept {
        if (this != &other) { reset(other.release()); }
        return *this;
    }
    ~dos_file() { reset(); }

    [[nodiscard]] dos_handle get() const { return handle_; }
    [[nodiscard]] bool is_open() const { return handle_ >= 0; }
    explicit operator bool() const { return is_open(); }
    dos_handle release() { const dos_handle h = handle_; handle_ = -1; return h; }
    // Closes now; 0, or -1 when the close failed (or nothing was open).
    int close() { const dos_handle h = release(); return h >= 0 ? dos_close(h) : -1; }
    void reset(dos_handle h = -1) { if (handle_ >= 0) { dos_close(handle_); } handle_ = h; }

private:
    dos_handle handle_ = -1;
};

}  // namespace kov
