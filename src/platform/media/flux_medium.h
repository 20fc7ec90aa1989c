// Discs held as flux transitions or MFM cells (SCP, KryoFlux stream, HFE,
// HxC MFM): the parts every such image shares. A track source gives the
// cells of one track side, every revolution it holds one after the other;
// the medium decodes a track the first time one of its sectors is asked
// for, and keeps per sector the first copy whose CRCs are good (or, where
// every revolution's copy is damaged, the majority of their bits when that
// has a good CRC). A track's order is the one its sectors pass under the
// head from the index, whichever revolution read each. A dump made without
// double-stepping is read from every other track.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/flux_separator.h"
#include "platform/media/saved_medium.h"

namespace kov::disc_media {

// An image's bytes, read where they are needed: one track at a time.
class byte_source {
public:
    virtual ~byte_source() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // False when the range is not wholly inside the file, or reading failed.
    [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};
// The open file fd (taken over).
std::unique_ptr<byte_source> file_bytes(int fd);
std::unique_ptr<byte_source> memory_bytes(std::vector<std::uint8_t> bytes);

// One track side: its cells, and where each revolution begins in them.
struct track_cells {
    mfm_bitstream stream;
    std::vector<std::size_t> revolution_starts;  // the first is 0
};

class track_source {
public:
    virtual ~track_source() = default;
    // Fills out; false when the image holds no such track (or it cannot be read).
    virtual bool read_track(int cylinder, int head, track_cells& out) = 0;
    // The cells of the first revolution alone, separated as read_track
    // separates them (the same cells, cut at the index). False when the
    // source cannot give them apart or holds one revolution only: then
    // read_track gives everything.
    virtual bool read_first_revolution(int /*cylinder*/, int /*head*/, track_cells& /*out*/) { return false; }
    // Why the track side read_track gave was missing or cut short, in the
    // image's own terms (a track file, a track header); empty when it was
    // whole or the image holds no such side by design. Asked after read_track.
    [[nodiscard]] virtual std::string track_damage(int /*cylinder*/, int /*head*/) const { return {}; }
};

// The nominal cell of a revolution the drive took revolution_ns to turn:
// the double-density cell scaled by the drive's speed (a 360-rpm drive, or
// one a few per cent off), or fallback_cell_ns when no drive turns so.
[[nodiscard]] double revolution_cell_ns(double revolution_ns, double fallback_cell_ns = mfm_dd_cell_ns);

// Splits flux of every revolution (nanoseconds) into cells: one pass of the
// data separator over the whole track, so that a sector across the index
// is found too; revolution_ends holds the interval count at each
// revolution's end, revolution_cell_ns the nominal cell of each revolution
// (the last standing for any after it; the double-density cell when empty).
void cells_of_flux(std::span<const std::uint32_t> flux_ns, std::span<const std::size_t> revolution_ends,
                   track_cells& out, std::span<const double> revolution_cell_ns = {});

// The medium of a track source. `protection` says why it cannot be
// written (every such disc is write-protected); `shown` is the image's
// name in messages.
std::unique_ptr<saved_medium> make_track_medium(std::unique_ptr<track_source> source, std::string protection,
                                                std::string shown = "");

// The parsers: nullptr with `damage` set when the header, a table or an
// offset does not fit the file.
std::unique_ptr<track_source> open_scp(std::unique_ptr<byte_source> bytes, std::string& damage);
std::unique_ptr<track_source> open_hfe(std::unique_ptr<byte_source> bytes, std::string& damage);
std::unique_ptr<track_source> open_hxc_mfm(std::unique_ptr<byte_source> bytes, std::string& damage);
// A folder of KryoFlux stream files, NAMEcc.h.raw with the same NAME (any,
// "track" as the dumping program names them unless told otherwise) for
// every track side; an empty prefix: the one the folder's files have.
std::unique_ptr<track_source> open_kryoflux(const std::string& folder, std::string& damage,
                                            const std::string& prefix = {});
// The prefix of the stream files in a folder ("track" for track00.0.raw),
// the one most of its NAMEcc.h.raw files share; nothing when it holds none.
[[nodiscard]] std::optional<std::string> kryoflux_prefix(const std::string& folder);
// Whether a file name is a KryoFlux stream file's (NAMEcc.h.raw), and then its prefix.
[[nodiscard]] std::optional<std::string> kryoflux_name_prefix(const std::string& name);

// One KryoFlux stream file: its flux (nanoseconds) and the interval count
// at each index, in order (0 for one at the stream's start; one after the
// last flux is left out). False with `damage` set for a stream that breaks
// its rules.
bool kryoflux_stream_flux(std::span<const std::uint8_t> stream, std::vector<std::uint32_t>& flux_ns,
                          std::vector<std::size_t>& index_at, std::string& damage);

}  // namespace kov::disc_media
