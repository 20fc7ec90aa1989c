// HFE files (HxC floppy emulator, format revision 0), the images floppy
// emulators (Gotek with FlashFloppy, HxC) and disc writers take: every
// track side as the MFM cells a drive would read, 250 kbit/s at 300 rpm,
// for an IBM PC double-density drive. The program keeps such a disc as
// tracks of sectors and writes the whole file at the save, or only the
// track sides changed in a file it laid out itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/saved_medium.h"

namespace kov::disc_media {

// A sector of an HFE disc: its ID field as formatted, and its data;
// a damaged one is written with a bad data CRC, so that it does not read.
struct hfe_sector {
    sector_address id;
    std::vector<std::uint8_t> data;
    bool damaged = false;
};
// The sectors of each track side (cylinder, head), in their order on the track.
using hfe_tracks = std::map<std::pair<int, int>, std::vector<hfe_sector>>;

// The header's fields as the program writes them.
inline constexpr std::uint16_t hfe_bit_rate_kbps = 250;
inline constexpr std::uint16_t hfe_rpm = 300;
inline constexpr std::uint8_t hfe_ibm_pc_dd_mode = 0x00;  // floppyinterfacemode
inline constexpr std::uint8_t hfe_iso_ibm_mfm = 0x00;     // track_encoding
// One track side in the file: 49 blocks of 256 bytes, 100,352 cells (a
// revolution is 100,000; the rest lengthens gap 4b), so that both readings
// of a track's length that readers use agree.
inline constexpr std::size_t hfe_side_bytes = 49 * 256;

// The fewest cylinders a file is given (see hfe_file_bytes).
inline constexpr int hfe_least_cylinders = 43;

// Whether a track of these sectors fits one revolution (the format of such
// a track is refused otherwise).
bool hfe_track_fits(std::span<const hfe_sector> sectors);
// The whole HFE file of a disc: as many cylinders as the highest formatted
// one, at least hfe_least_cylinders, two sides when any track of head 1 is formatted. A track side not
// formatted is gap alone.
std::vector<std::uint8_t> hfe_file_bytes(const hfe_tracks& tracks);

// The header and track table the writer gives a file of `cylinders` and
// `sides`: every byte before the first cylinder's blocks.
std::vector<std::uint8_t> hfe_layout_bytes(int cylinders, int sides);
// The size of such a file.
std::size_t hfe_file_size(int cylinders);

// The sector operations of the writer's disc on tracks held in memory, as
// the controller would do them; BIOS status bytes.
int hfe_read_sector(const hfe_tracks& tracks, int cylinder, int head, int sector, int size_code,
                    std::span<std::uint8_t> data);
int hfe_write_sector(hfe_tracks& tracks, int cylinder, int head, int sector, int size_code,
                     std::span<const std::uint8_t> data, bool damaged);
int hfe_format_track(hfe_tracks& tracks, int cylinder, int head, std::span<const sector_address> fields,
                     int data_size_code, std::uint8_t fill);

// Saves the HFE file at `path`, laid out by the writer for `cylinders` and
// `sides`, with the track sides `changed` encoded from `tracks` as
// hfe_file_bytes encodes them and every other byte copied from the file as
// it is (atomically, as every save). False after a message.
bool hfe_save_changed_sides(const std::string& path, const hfe_tracks& tracks,
                            const std::set<std::pair<int, int>>& changed, int cylinders, int sides);

// The disc of an HFE file, from the sectors its tracks hold (empty for a
// blank disc: its first format makes the file); written whole at the save
// when it was changed (`changed`: the tracks given differ from the file's).
std::unique_ptr<saved_medium> make_hfe_medium(const std::string& path, bool read_only, hfe_tracks tracks,
                                              bool changed = false);

}  // namespace kov::disc_media
