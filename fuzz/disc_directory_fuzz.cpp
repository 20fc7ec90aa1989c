// A YUF disc whose label and directory sectors come from the input (a flat
// image), through one operation. The first byte picks the catalog (bit 0
// clear) or YUF2DOS (set), and with bits 1 and 2 the layout of the image:
// type 3 (2464 sectors), type 1 (1280) or type 2 (1120). The rest is the
// start of the disc. The directory ends where the input does: the rest of
// the input's last sector and the sector after it are end marks (0xFF), the
// remaining sectors zeros. Without the mark, a label claiming a long
// directory had the catalog list thousands of purged entries for every input.
#include <array>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    if (size < 1) { return 0; }
    constexpr std::size_t sector = 256;
    constexpr std::array<std::size_t, 4> layouts{2464, 1280, 1120, 2464};
    std::vector<std::uint8_t> start(data + 1, data + size);
    start.resize((size - 1 + sector - 1) / sector * sector + sector, 0xFF);
    fuzz_machine m;
    write_file_of_size("disc.img", start, layouts[(data[0] >> 1) & 3] * sector);
    m.map('A', "disc.img");
    if ((data[0] & 1) == 0) {
        m.run({"kov", "YUFCAT", "A:"});
    } else {
        m.run({"kov", "YUF2DOS", "A:", "out"});
    }
    return 0;
}
