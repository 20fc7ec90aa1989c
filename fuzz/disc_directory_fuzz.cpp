// A YUF disc whose label and directory sectors come from the input, through
// one operation. The first byte picks the catalog (bit 0 clear) or YUF2DOS
// (set), or with bit 3 a check-out of the entry named FUZZ (purging, or with
// bit 0 keeping it), and with bits 1 and 2 the layout of the disc: type 3 (2464
// sectors), type 1 (1280) or type 2 (1120). The rest is the start of the
// disc. The directory ends where the input does: the rest of the input's
// last sector and the sector after it are end marks (0xFF), the remaining
// sectors zeros. Without the mark, a label claiming a long directory had the
// catalog list thousands of purged entries for every input.
//
// Drive A: holds a disc in memory, kept for the run (one for each layout):
// the image files themselves are image_fuzz's part.
#include <array>

#include "fuzz_machine.h"
#include "memory_disc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    if (size < 1) { return 0; }
    constexpr std::size_t sector = 256;
    static std::array<memory_disc, 3> discs{memory_disc(3), memory_disc(1), memory_disc(2)};
    const std::size_t layout = (data[0] >> 1) & 3;
    memory_disc& disc = discs[layout == 3 ? 0 : layout];
    static std::vector<std::uint8_t> start;
    start.assign(data + 1, data + size);
    start.resize((size - 1 + sector - 1) / sector * sector + sector, 0xFF);
    disc.load(start);
    const kov::test_medium_scope installed(disc);
    fuzz_machine m("disc.img");  // not there: the disc in memory is what A: holds
    if ((data[0] & 8) != 0) {
        m.run({"kov", "CO", "A:", "FUZZ", "out", (data[0] & 1) == 0 ? "/Q" : "/S"});
    } else if ((data[0] & 1) == 0) {
        m.run({"kov", "YUFCAT", "A:"});
    } else {
        m.run({"kov", "YUF2DOS", "A:", "out"});
    }
    return 0;
}
