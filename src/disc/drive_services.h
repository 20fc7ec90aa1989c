// DOS drive services, the drive checks and the directory helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kov {

// What a drive call found. A call that fails with a critical error names
// it: "not ready" is a drive without a disc, any other a disc DOS cannot
// read (a YUF or an unformatted one); one that fails without is no drive.
enum class drive_state {
    ok,
    no_disc,
    not_dos,
    no_drive,
};
struct drive_check {
    drive_state state = drive_state::ok;
    std::uint8_t media = 0;  // the media descriptor byte when ok (0xF8 a hard disc)
    int critical_error = 0;  // the critical-error code of a failed call (0: none)
    [[nodiscard]] bool ok() const { return state == drive_state::ok; }
};

drive_check get_drive_data(int drive, int& sectors_per_cluster, int& bytes_per_sector, std::uint32_t& clusters);
// The free clusters in `available` when the check is ok.
drive_check get_disk_free(int drive, std::uint32_t& available);
int get_current_drive();
void select_disk(int drive);
int get_current_dir(int drive, std::string& path);  // 0, nonzero on failure
std::uint16_t get_equipment();
void get_bcd_date(std::uint8_t& year, std::uint8_t& month, std::uint8_t& day);
void get_bcd_time(std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second);
std::uint8_t to_bcd(int value);

// The kind of drive a drive number names. Plain numbers as well: the chosen
// drive's kind is kept as one in selected_drive_kind.
enum drive_class : int {
    no_drive = 0,
    builtin_floppy = 1,  // one of the floppy drives of the equipment list
    other_drive = 2,     // not a hard disc: an external floppy, a RAM disc, a network drive
    hard_disc = 3,       // DOS reports the media descriptor F8h
};
drive_class drive_kind(int drive);
int builtin_floppy_check(int drive);
// The drive data of `drive` checked: whether DOS reads the disc in it, and
// its media byte when it does.
drive_check check_drive(int drive);

int drive_of_path(const std::string& path);     // drive number or -1
std::int64_t free_bytes(int drive);             // bytes or -1; leaves the drive selected
// The free bytes as the host has them, not capped below 2 GiB as the DOS
// figure of free_bytes is: what decides whether a file fits. Bytes or -1;
// leaves the drive selected.
std::int64_t host_free_bytes(int drive);
// Whether two directory names lead to one directory: the same drive and
// path, or one host directory under two names. The names are compared in
// upper case; a caller that goes on using them upper-cases them itself.
enum class directory_match : int {
    same = 1,
    different = 0,
    first_not_entered = -1,   // the first name cannot be entered
    second_not_entered = -2,  // the second name cannot be entered
};
directory_match same_directory(std::string_view directory1, std::string_view directory2);

}  // namespace kov
