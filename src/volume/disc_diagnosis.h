// What a disc's label and its unreadable sectors say about the disc: the
// line the command line adds after "A read error has occurred." in a disc's
// catalog, and the notes of the disc map.
#pragma once

#include <cstdint>
#include <string>

#include "volume/yuf_volume.h"

namespace kov {

// The sectors of the volume on the disc in BIOS drive `drive`, as its
// probed type gives them: 2464 for type 3, else 1056.
[[nodiscard]] std::uint32_t disc_volume_sectors(int drive);

// Why a label with this fault is not to be trusted, as the end of a sentence
// about sector 0 ("holds no YUF label: it is not a YUF disc"); empty for
// label_fault::none.
[[nodiscard]] std::string label_fault_text(yuf_label_view label, std::uint32_t volume_sectors);

// The line after the read error of a disc catalog that could not read its
// label (sector 0) of the disc in drive `letter`.
[[nodiscard]] std::string unreadable_label_hint(char letter);

// The line after the read error of a disc catalog that read `label` and
// then could not read directory sector `sector`: a label not to be trusted
// is named first, since its directory may lie anywhere.
[[nodiscard]] std::string unreadable_directory_hint(yuf_label_view label, std::uint32_t volume_sectors, char letter,
                                                    std::uint32_t sector);

}  // namespace kov
