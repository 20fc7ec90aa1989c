// Disc image files through the platform's opening path (libdsk for IMD,
// EDSK and LDBS; flat images), then the probe and one operation on the disc.
// The first byte picks the file's name (its kind) with its two low bits and
// the operation with the next: the catalog, or YUF2DOS.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    if (size < 1) { return 0; }
    static const char* const names[] = {"disc.imd", "disc.dsk", "disc.ldbs", "disc.img"};
    const std::string name = names[data[0] % 4];
    fuzz_machine m(name);
    write_file(name, std::span(data + 1, size - 1));
    if ((data[0] & 4) == 0) {
        m.run({"kov", "YUFCAT", "A:"});
    } else {
        m.run({"kov", "YUF2DOS", "A:", "out"});
    }
    return 0;
}
