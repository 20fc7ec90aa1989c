// A KOVYUF.DIR and its DOS-name table from the input, with a few data files
// beside it, through one operation on the directory: the first byte picks
// catalog, verify, check-out, the copy to another directory, or pack followed
// by a catalog of what pack made. One operation an input keeps an input cheap
// (a directory of a few hundred entries costs every operation thousands of
// host calls), so each of them is tried many more times. The directory's
// host name is in capitals, as the program asks for it: the case-blind
// search of the drive root is tested elsewhere and would double the host
// calls of every lookup here.
//
// A label claiming a directory longer than 1,024 sectors is given 1,024:
// pack writes an empty directory and name table of the claimed length, 25
// megabytes for the longest, whatever the file holds. The inputs hold a few
// dozen sectors of entries, and 1,024 is still past the last slot that gets
// a DOS name (512 sectors), so what the walks can meet stays the same.
#include <array>

#include "fuzz_machine.h"

namespace {

constexpr std::uint16_t longest_directory = 1024;  // sectors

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
    static std::vector<std::uint8_t> directory;
    directory.assign(data + 1, data + size);
    // The length is the low half of the big-endian word at byte 16.
    if (directory.size() >= 20 && (directory[18] << 8 | directory[19]) > longest_directory) {
        directory[18] = longest_directory >> 8;
        directory[19] = longest_directory & 0xFF;
    }
    write_file("WORK/KOVYUF.DIR", directory);
    const std::vector<std::uint8_t> sector(512, 0x41);
    write_file("WORK/A", sector);
    write_file("WORK/ABCDEFGH.IJ", sector);
    write_file("WORK/ABC_____._05", sector);
    for (const command& args : operations[data[0] % operations.size()]) { m.run(args); }
    return 0;
}
