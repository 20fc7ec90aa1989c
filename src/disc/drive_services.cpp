// DOS drive services, the drive checks run before an operation touches a
// drive, and the directory helpers of every operation on DOS directories.
#include "disc/drive_services.h"

#include <algorithm>
#include <limits>

#include "disc/start_directory.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "ui/process_state.h"
#include "ui/text.h"

namespace kov {

namespace {

// A failed drive call, told apart by the critical error it raised.
drive_check failed_check() {
    const int code = run_mode.critical_error_code & 0xFF;
    drive_check check;
    check.critical_error = code;
    check.state = code == 0                    ? drive_state::no_drive
                  : code == critical_not_ready ? drive_state::no_disc
                                               : drive_state::not_dos;
    return check;
}

}  // namespace

drive_check get_drive_data(int drive, int& sectors_per_cluster, int& bytes_per_sector, std::uint32_t& clusters) {
    // A code left from an earlier error must not be taken for this call's.
    run_mode.critical_error_code = 0;
    drive_check check;
    if (!dos_get_drive_data(drive, sectors_per_cluster, bytes_per_sector, clusters, check.media)) {
        return failed_check();
    }
    return check;
}

drive_check get_disk_free(int drive, std::uint32_t& available) {
    run_mode.critical_error_code = 0;
    int sectors_per_cluster = 0;
    int bytes_per_sector = 0;
    if (!dos_get_disk_free(drive, available, sectors_per_cluster, bytes_per_sector)) { return failed_check(); }
    return {};
}

int get_current_drive() { return dos_get_current_drive(); }

void select_disk(int drive) { dos_select_disk(drive); }

int get_current_dir(int drive, std::string& path) { return dos_get_current_dir(drive, path) ? 0 : 1; }

std::uint16_t get_equipment() { return bios_equipment_list(); }

std::uint8_t to_bcd(int value) { return static_cast<std::uint8_t>(((value / 10) % 10) * 16 + value % 10); }

void get_bcd_date(std::uint8_t& year, std::uint8_t& month, std::uint8_t& day) {
    int y = 0;
    int m = 0;
    int d = 0;
    dos_get_date(y, m, d);
    year = to_bcd(y % 100);
    month = to_bcd(m);
    day = to_bcd(d);
}

void get_bcd_time(std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second) {
    int h = 0;
    int m = 0;
    int s = 0;
    dos_get_time(h, m, s);
    hour = to_bcd(h);
    minute = to_bcd(m);
    second = to_bcd(s);
}

int builtin_floppy_check(int drive) {
    const std::uint16_t equipment = get_equipment();
    if ((equipment & 1) != 0 && drive >= 0 && drive <= ((equipment >> 6) & 3)) { return 1; }
    return drive <= 1 ? 0 : 2;
}

drive_class drive_kind(int drive) {
    const int builtin = builtin_floppy_check(drive);
    if (builtin == 0) { return no_drive; }
    if (builtin == 1) { return builtin_floppy; }
    // The drive asked about, not whatever drive_index holds.
    const drive_check check = check_drive(drive);
    if (check.state == drive_state::no_drive) { return no_drive; }
    return check.ok() && check.media == 0xF8 ? hard_disc : other_drive;
}

drive_check check_drive(int drive) {
    int sectors_per_cluster = 0;
    int bytes_per_sector = 0;
    std::uint32_t clusters = 0;
    return get_drive_data(drive, sectors_per_cluster, bytes_per_sector, clusters);
}

int drive_of_path(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') {
        const char c = path[0];
        if (c >= 'A' && c <= 'Z') { return c - 'A'; }
        if (c >= 'a' && c <= 'z') { return c - 'a'; }
        return -1;
    }
    std::string copy = path;
    if (!copy.empty() && copy.back() == '\\') { copy += '.'; }
    if (!dos_change_dir(copy)) { return -1; }
    const int drive = get_current_drive();
    restore_start_dir();
    return drive;
}

std::int64_t free_bytes(int drive) {
    select_disk(drive);
    // The free-space call reports the cluster size too: one query of the drive.
    run_mode.critical_error_code = 0;
    std::uint32_t available = 0;
    int sectors_per_cluster = 0;
    int bytes_per_sector = 0;
    if (!dos_get_disk_free(drive, available, sectors_per_cluster, bytes_per_sector)) { return -1; }
    return static_cast<std::uint32_t>(available * static_cast<std::uint32_t>(sectors_per_cluster) *
                                      static_cast<std::uint32_t>(bytes_per_sector));
}

std::int64_t host_free_bytes(int drive) {
    select_disk(drive);
    run_mode.critical_error_code = 0;
    std::uint64_t bytes = 0;
    if (!dos_get_host_free_bytes(drive, bytes)) { return -1; }
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
}

namespace {

// Resolves a directory name to its drive and the path DOS reports for it;
// puts back what it changed. False when the directory cannot be entered.
bool canonical_directory(const std::string& name, int& drive, std::string& canonical) {
    std::string copy = name;
    if (copy.size() > 1 && copy.back() == '\\' && copy[copy.size() - 2] != ':') { copy.pop_back(); }
    bool ok = true;
    bool remembered = false;
    std::string previous;
    if (!copy.empty() && copy.back() == ':') {
        drive = copy[0] - 'A';
        select_disk(drive);
    } else if (copy.size() >= 2 && copy[1] == ':') {
        drive = copy[0] - 'A';
        select_disk(drive);
        remembered = get_current_dir(drive, previous) == 0;
        ok = remembered && dos_change_dir(copy);
    } else {
        ok = dos_change_dir(copy);
        drive = get_current_drive();
    }
    ok = ok && get_current_dir(drive, canonical) == 0;
    if (remembered) { dos_change_dir(std::string(1, static_cast<char>('A' + drive)) + ":\\" + previous); }
    restore_start_dir();
    return ok;
}

}  // namespace

directory_match same_directory(std::string_view directory1, std::string_view directory2) {
    std::string name1(directory1);
    std::string name2(directory2);
    // The names as typed: a host drive finds that spelling before another case.
    upcase_drive_letter(name1);
    upcase_drive_letter(name2);
    int drive1 = -1;
    int drive2 = -1;
    std::string path1;
    std::string path2;
    if (!canonical_directory(name1, drive1, path1)) { return directory_match::first_not_entered; }
    if (!canonical_directory(name2, drive2, path2)) { return directory_match::second_not_entered; }
    if (drive1 == drive2 && path1 == path2) { return directory_match::same; }
    // Different names can still lead to one directory: two drive letters
    // mapped onto it, a symbolic link, a bind mount.
    const auto absolute = [](int drive, const std::string& path) {
        return std::string(1, static_cast<char>('A' + drive)) + ":\\" + path;
    };
    return dos_same_entry(absolute(drive1, path1), absolute(drive2, path2)) ? directory_match::same
                                                                            : directory_match::different;
}

}  // namespace kov
