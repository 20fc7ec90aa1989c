// DOS drive services, the drive checks and the directory helpers.
#pragma once

#include <cstdint>
#include <string>

namespace kov {

// Status convention: 0, or (critical_error_code x 256) | 0xFF.
std::uint8_t get_drive_data(int drive, int& sectors_per_cluster, int& bytes_per_sector,
                            std::uint32_t& clusters, int& status);
std::uint32_t get_disk_free(int drive, int& status);
int get_current_drive();
void select_disk(int drive);
int get_current_dir(int drive, std::string& path);  // 0, nonzero on failure
std::uint16_t get_equipment();
void get_bcd_date(std::uint8_t& year, std::uint8_t& month, std::uint8_t& day);
void get_bcd_time(std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second);
std::uint8_t to_bcd(int value);

int drive_kind(int drive);            // 0 none, 1 built-in floppy, 2 other, 3 hard disc
int builtin_floppy_check(int drive);
int drive_data_status();              // for drive_index
// The drive data status of `drive`; on success `media` becomes its media
// descriptor byte (0xF8 a hard disc), else it is left as it was.
int drive_data_status(int drive, std::uint8_t& media);

int drive_of_path(const std::string& path);     // drive number or -1
std::int64_t free_bytes(int drive);             // bytes or -1; leaves the drive selected
// 1 same, 0 different, -1 / -2 the first / second cannot be entered.
// The same: the same drive and path, or one host directory under two names.
// Both texts are upper-cased in place.
int same_directory(std::string& directory1, std::string& directory2);

}  // namespace kov
