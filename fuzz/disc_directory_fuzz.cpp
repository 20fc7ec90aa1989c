// A YUF disc whose label and directory sectors come from the input (a flat
// 2464-sector image), through the catalog and YUF2DOS.
#include <algorithm>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    std::vector<std::uint8_t> image(2464u * 256u, 0);
    std::copy_n(data, std::min(size, image.size()), image.begin());
    fuzz_machine m;
    write_file("disc.img", image);
    m.map('A', "disc.img");
    m.run({"kov", "YUFCAT", "A:"});
    m.run({"kov", "YUF2DOS", "A:", "out"});
    return 0;
}
