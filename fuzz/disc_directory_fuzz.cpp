// A YUF disc whose label and directory sectors come from the input (a flat
// 2464-sector image), through one operation: the first byte picks the
// catalog (even) or YUF2DOS (odd), the rest is the start of the disc. The
// directory ends where the input does: the rest of the input's last sector
// and the sector after it are end marks (0xFF), the remaining sectors zeros.
// Without the mark, a label claiming a long directory had the catalog list
// thousands of purged entries from the zeros for every input.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    if (size < 1) { return 0; }
    constexpr std::size_t sector = 256;
    std::vector<std::uint8_t> start(data + 1, data + size);
    start.resize((size - 1 + sector - 1) / sector * sector + sector, 0xFF);
    fuzz_machine m;
    write_file_of_size("disc.img", start, 2464u * sector);
    m.map('A', "disc.img");
    if ((data[0] & 1) == 0) {
        m.run({"kov", "YUFCAT", "A:"});
    } else {
        m.run({"kov", "YUF2DOS", "A:", "out"});
    }
    return 0;
}
