// Diagnoses of a disc that its catalog or its map could not read whole: the
// catalog's own message stays as it is; these say which sector and why.
#include "volume/disc_diagnosis.h"

#include <array>
#include <cstdio>

#include "disc/yuf_sectors.h"

namespace kov {
namespace {

// Text past 199 characters is cut off, not written beyond the array. The values pass through C
// variable arguments, so each must match its format letter and a std::string must be given as
// c_str().
std::string text_of(const char* format, auto... values) {
    std::array<char, 200> text{};
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

}  // namespace

std::uint32_t disc_volume_sectors(int drive) {
    const int type = recorded_drive_type(drive);
    // Any recorded type other than 3 gets the smaller count.
    return type == 3 ? 2464 : 1056;
}

std::string label_fault_text(yuf_label_view label, std::uint32_t volume_sectors) {
    switch (yuf_label_fault(label, volume_sectors)) {
    case label_fault::none: return {};
    case label_fault::no_identifier: return "holds no YUF label: it is not a YUF disc";
    case label_fault::directory_outside: break;
    }
    // directory_end is the sector after the last one, hence the minus one. A directory of 10
    // sectors from 1050 on a disc of 1056 is reported as 1050-1059, outside sectors 1-1055.
    const std::uint32_t last = label.directory_end() - 1;
    return text_of("puts the directory at sectors %u-%u, outside sectors 1-%u of the disc: the label is damaged",
                        static_cast<unsigned>(label.directory_start()), static_cast<unsigned>(last),
                        static_cast<unsigned>(volume_sectors - 1));
}

std::string unreadable_label_hint(char letter) {
    return text_of("Sector 0 of the disc in drive %c, its label, cannot be read: the disc is damaged.\n", letter);
}

std::string unreadable_directory_hint(yuf_label_view label, std::uint32_t volume_sectors, char letter,
                                      std::uint32_t sector) {
    // The fault text is a predicate that completes "Sector 0 of the disc in drive B ...", so a new
    // fault text must read on from there.
    const std::string fault = label_fault_text(label, volume_sectors);
    if (!fault.empty()) { return text_of("Sector 0 of the disc in drive %c %s.\n", letter, fault.c_str()); }
    return text_of("Sector %u of the disc in drive %c, in its directory, cannot be read: the disc is damaged.\n",
                        static_cast<unsigned>(sector), letter);
}

}  // namespace kov
