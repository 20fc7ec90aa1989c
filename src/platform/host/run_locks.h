// Locks that keep two runs of the program apart on what they work on.
//
// DOS had one program at a time; on Linux a cron job and a person, or a
// script started twice, can meet on one KOV directory or disc image. Every
// operation therefore locks what it works on for its whole run: shared for a
// run that only reads, exclusive for one that may change it. The locks are
// the kernel's advisory locks (flock) on things a rename never swaps: the
// host directory itself, and the image file (taken again when a save by
// another run has replaced it meanwhile). machine_end_operation releases
// them, after the images were saved.
//
// Order: a run never waits for a lock that comes before one it holds (disc
// images come before directories, directories in the order of their device
// and inode numbers); such a lock is only tried. Two runs therefore never
// wait for each other. A run that has to wait says so once (the wait notice)
// and waits up to KOV_LOCK_TIMEOUT seconds (30 when unset; 0 = never wait),
// looking at the lock again in short steps; between two looks the wait step
// runs (the menu keeps its screen drawn there and reads keys: F8 gives up).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

namespace kov {

enum class lock_mode { shared, exclusive };

// Called once per lock a run has to wait for, with what it waits for.
using lock_wait_notice = void (*)(const std::string& what);
void set_lock_wait_notice(lock_wait_notice notice);

// Runs between two looks at a lock that is waited for, for at most the
// milliseconds given (it may return sooner: the lock is looked at again);
// false gives the wait up. Without one the wait sleeps.
using lock_wait_step = bool (*)(int milliseconds);
// Called once when a wait that gave its notice is over, however it ended.
using lock_wait_over = void (*)();
void set_lock_wait_steps(lock_wait_step step, lock_wait_over over);

// True when the last lock_host_directories or lock_image that failed did so
// because its wait step gave the wait up (not because the time ran out).
[[nodiscard]] bool lock_wait_given_up();

// Who held the lock that a run last found taken (at its wait notice, or
// when lock_host_directories or lock_image failed), as far as the kernel's
// list of locks (/proc/locks) and /proc tell: the locks are advisory, so
// any process may hold one, not only another run of this program.
struct lock_holder {
    int pid = 0;            // 0 when not known
    bool this_program = false;  // a run of this program (its executable, or its name where that is hidden)
    std::string user;       // the holder's user (name, else number); empty when not known
};
[[nodiscard]] const lock_holder& last_lock_holder();
// The holder as the messages name it: "another run of the program",
// "another process (PID 1234 of user bob)", or "another process".
[[nodiscard]] std::string lock_holder_text(const lock_holder& holder);
// The message of a lock on `what` (a directory or a disc image, as shown)
// still held by last_lock_holder() when the wait ended: "WHAT is in use by
// another run of the program. Nothing was changed.\n", or "WHAT is locked
// by another process (PID 1234 of user bob). Nothing was changed.\n".
[[nodiscard]] std::string lock_busy_text(const std::string& what);

// Seconds a run waits for a lock: KOV_LOCK_TIMEOUT, a whole number of
// seconds from 0 up (30 when unset or empty); nullopt when it is set to
// anything else, which the frame refuses at start-up.
std::optional<int> lock_wait_setting();
// The setting, or 30 when it is not a valid one.
int lock_wait_seconds();

struct host_directory_lock {
    std::string host_directory;
    std::string shown;  // how the wait notice and `busy` name it
    lock_mode mode = lock_mode::shared;
};

// Locks host directories in the fixed order (the DOS directories of
// dos/dos_locks.h come here). 0 when all are locked (a directory that cannot
// be opened is left alone: the operation will report it itself); -1 when one
// is still held by another run when the wait ends, with its `shown` name in
// `busy`. Locks taken before the failure stay held until the end of the
// operation.
int lock_host_directories(std::span<const host_directory_lock> requests, std::string& busy);

// Lets go of the lock on one directory before the operation ends (to take
// it again in another mode). Nothing happens when the run does not hold it.
void unlock_host_directory(const std::string& host_directory);

// Disc images opened from now on in this operation are locked for writing.
void lock_images_for_writing();

// Locks the disc image at host path `path` for the run (the directory
// it is to be made in, for an image that does not exist yet): exclusive when
// the operation writes images. False when another run holds it past the wait.
bool lock_image(const std::string& path);
// Whether lock_image takes the lock of image `a` before that of image `b`
// in the one order every run takes locks in. A run that holds a lock never
// waits for one earlier in that order (so two runs cannot wait for each
// other); one that needs several images opens them in this order.
[[nodiscard]] bool image_locked_before(const std::string& a, const std::string& b);
// Whether the run holds the lock of the existing image at `path`
// exclusively, on a file system that keeps locks: no other run is at work
// on it.
[[nodiscard]] bool image_held_exclusively(const std::string& path);

// Ends the run's locks (machine_end_operation, after the saves).
void release_run_locks();

// The listings of held directories that the DOS services keep (see
// run_holds_directory_exclusively) hold while this count stays the same. It
// goes up when a hold ends, and when the run changes a directory's names
// behind the DOS services (an image saved beside itself).
void note_held_names_changed();
[[nodiscard]] std::uint64_t held_names_changes();

// True while the run holds that host directory exclusively, with a lock the
// file system enforces: no other run of the program changes its names then
// (the case-blind name lookups keep its listing for as long as that lasts).
bool run_holds_directory_exclusively(dev_t device, ino_t inode);

}  // namespace kov
