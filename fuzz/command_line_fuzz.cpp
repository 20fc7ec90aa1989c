// The command-line parser: the input, split at line feeds, is the argument
// list after the program name. Drive C: is a private temporary directory.
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov::fuzzing;
    std::vector<std::string> args{"kov"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 12; ++i) {
        if (data[i] == '\n') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    fuzz_machine m;
    const std::vector<std::uint8_t> text{'h', 'i', '\r', '\n'};
    write_file("memo.txt", text);
    m.run(args);
    return 0;
}
