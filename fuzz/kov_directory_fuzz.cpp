// A KOVYUF.DIR and its DOS-name table from the input, with a few data files
// beside it, through catalog, verify, check-out, the copies and pack.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    fuzz_machine m;
    write_file("work/KOVYUF.DIR", std::span(data, size));
    const std::vector<std::uint8_t> sector(512, 0x41);
    write_file("work/A", sector);
    write_file("work/ABCDEFGH.IJ", sector);
    write_file("work/ABC_____._05", sector);
    m.run({"kov", "YUFCAT", "work"});
    m.run({"kov", "VERIFY", "work"});
    m.run({"kov", "CO", "work", "A", "out", "/S"});
    m.run({"kov", "D2D", "work", "copy"});
    m.run({"kov", "PACK", "work"});
    m.run({"kov", "YUFCAT", "work"});
    return 0;
}
