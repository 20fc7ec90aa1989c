// The emulated BIOS disk service (int 13h) for floppy drives, the diskette
// parameter table vector (1Eh) and the Ctrl-Break vector (23h).
//
// As on a PC, the service takes the sector size (128 << size code), the last
// sector number of a track and the format fill byte from the parameter table
// the vector points at; with the BIOS's own table (512-byte sectors) a 256-byte
// sector cannot be read. Results are BIOS status bytes: 0 success, 80h time-out
// (no disc), 04h sector not found, 03h write-protected, 10h data error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "platform/media/disk_medium.h"

namespace kov {

// ---- diskette parameter table (vector 1Eh) ---------------------------------------
using diskette_parameters = std::array<std::uint8_t, 11>;
inline constexpr std::size_t param_size_code = 3;
inline constexpr std::size_t param_last_sector = 4;
inline constexpr std::size_t param_fill_byte = 8;

// The BIOS's own table: 512-byte sectors, 9 to a track.
extern const diskette_parameters bios_default_parameters;
const diskette_parameters* get_diskette_vector();
void set_diskette_vector(const diskette_parameters* table);

// ---- Ctrl-Break vector (23h) ----------------------------------------------------
// nullptr is DOS's own handler: a break ends the program. While another
// handler is in force, SIGINT is caught and the handler runs at the next disk
// service call, as DOS runs int 23h at its next check.
using break_handler = void (*)();
break_handler get_break_vector();
void set_break_vector(break_handler handler);

// ---- the disk services ---------------------------------------------------------
void bios_reset(int drive);  // 00h
// 02h / 03h with count 1; the buffer holds at least one sector of the table's size.
int bios_read_sector(int drive, int head, int cylinder, int sector, std::span<std::uint8_t> buffer);
int bios_write_sector(int drive, int head, int cylinder, int sector, std::span<const std::uint8_t> buffer);
// Not a service of the BIOS: the sector written so that it reads back as
// damaged (bad command from a medium that cannot mark damage, or none), and
// whether the drive's medium can.
int bios_write_damaged_sector(int drive, int head, int cylinder, int sector, std::span<const std::uint8_t> buffer);
bool bios_marks_damage(int drive);
// The sector numbers of a track in their order on the disc, where its
// medium keeps it (empty otherwise, or no disc).
std::vector<int> bios_track_order(int drive, int head, int cylinder);
// 05h: count four-byte address fields.
int bios_format_track(int drive, int head, int cylinder, int count, std::span<const std::uint8_t> fields);
// Whether a write or format of the drive was refused as write-protected
// (status 03h) since the last bios_forget_refused_writes, which the end of
// an operation calls: the hints after a failed write say why from it.
bool bios_write_refused(int drive);
void bios_forget_refused_writes();
// How a sector of the drive's disc came off it (unknown for a disc that is
// not a flux or bitstream image, or no disc): not a service of the BIOS,
// the medium's own record.
read_quality bios_sector_quality(int drive, int head, int cylinder, int sector);
// What the drive's disc image says of a track side it cannot give whole
// (disk_medium::track_damage); empty for any other disc.
std::string bios_track_damage(int drive, int head, int cylinder);

// ---- test doubles ----------------------------------------------------------------
// While it lives, `medium` is the medium of every drive, to the disk service
// and to the DOS media probe alike; the one it replaced comes back after it.
class test_medium_scope {
public:
    explicit test_medium_scope(disk_medium& medium);
    ~test_medium_scope();
    test_medium_scope(const test_medium_scope&) = delete;
    test_medium_scope& operator=(const test_medium_scope&) = delete;

private:
    disk_medium* previous_;
};

// An in-memory disc for tests: tracks formatted through the service (or by
// format_yuf), chosen sectors failing with a chosen status, and counts of
// every call. While installed it is the medium of every drive.
class bios_test_disc : public disk_medium {
public:
    bios_test_disc();
    ~bios_test_disc() override;

    // Formats every track of a YUF layout (type 1, 2 or 3), sectors zero.
    void format_yuf(int type);
    // Formats tracks of DOS 512-byte sectors 1..9 on the given heads.
    void format_dos(int cylinders, int heads);
    // The sector fails `times` attempts (-1: always) with `status`.
    void fail(int cylinder, int head, int sector, int status, int times = -1);
    // A drive without a disc: every call times out.
    bool empty = false;
    bool write_protected = false;
    // Runs at the start of every read, write and format (a test's hand on
    // the drive, such as a Ctrl-Break).
    std::function<void()> before_call;

    struct call {
        char service;  // 'r', 'w', 'f'
        int cylinder, head, sector;
    };
    std::vector<call> calls;
    int resets = 0;
    [[nodiscard]] int count(char service) const;
    // Data of a stored sector (empty when there is none).
    std::vector<std::uint8_t>* sector_data(int cylinder, int head, int sector);

    int read(int cylinder, int head, int sector, int size_code, std::span<std::uint8_t> data) override;
    int write(int cylinder, int head, int sector, int size_code, std::span<const std::uint8_t> data) override;
    int format(int cylinder, int head, std::span<const sector_address> fields, int data_size_code,
               std::uint8_t fill) override;
    void reset() override { ++resets; }

private:
    struct stored {
        int size_code;  // of its identity; data.size() is its data field
        std::vector<std::uint8_t> data;
    };
    struct failure {
        int status;
        int times;
    };
    using key = std::tuple<int, int, int>;
    int injected(const key& k);
    std::map<key, stored> sectors_;
    std::set<std::pair<int, int>> tracks_;
    std::map<key, failure> failures_;
    disk_medium* previous_medium_;
};

// The medium of a drive: the installed test double, or what the machine's
// drive holds (floppy_images.h). nullptr: no disc.
disk_medium* drive_medium_for(int drive);

// Media descriptor byte of a DOS disc in a floppy drive (from its boot
// sector), or -1 when the disc is not a DOS disc (or is blank): the DOS
// media probe, read through the disk service.
int floppy_image_dos_media(int drive);

}  // namespace kov
