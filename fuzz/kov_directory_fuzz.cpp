// A KOVYUF.DIR and its DOS-name table from the input, with a few data files
// beside it, through one operation on the directory: the first byte picks
// catalog, verify, check-out, the copy to another directory, or pack followed
// by a catalog of what pack made. One operation an input keeps an input cheap
// (a directory of a few hundred entries costs every operation thousands of
// host calls), so each of them is tried many more times. The directory's
// host name is in capitals, as the program asks for it: the case-blind
// search of the drive root is tested elsewhere and would double the host
// calls of every lookup here.
#include <array>

#include "fuzz_machine.h"

namespace {

using command = std::vector<std::string>;

const std::array<std::vector<command>, 5> operations{{
    {{"kov", "YUFCAT", "WORK"}},
    {{"kov", "VERIFY", "WORK"}},
    {{"kov", "CO", "WORK", "A", "out", "/S"}},
    {{"kov", "D2D", "WORK", "copy"}},
    {{"kov", "PACK", "WORK"}, {"kov", "YUFCAT", "WORK"}},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    if (size < 1) { return 0; }
    fuzz_machine m;
    write_file("WORK/KOVYUF.DIR", std::span(data + 1, size - 1));
    const std::vector<std::uint8_t> sector(512, 0x41);
    write_file("WORK/A", sector);
    write_file("WORK/ABCDEFGH.IJ", sector);
    write_file("WORK/ABC_____._05", sector);
    for (const command& args : operations[data[0] % operations.size()]) { m.run(args); }
    return 0;
}
