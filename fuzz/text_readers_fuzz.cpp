// The KOV ASCII and TEXT readers and the plain copy on arbitrary file data.
#include "exchange/text_to_dos.h"
#include "fuzz_machine.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    using namespace kov::fuzzing;
    // The first byte becomes the entry length (0 to 255) and the rest the file, so two bytes are
    // the least that leaves the file non-empty.
    if (size < 2) { return 0; }
    fuzz_machine m;
    const std::uint32_t entry_length = data[0];
    write_file("in.bin", std::span(data + 1, size - 1));
    dos_file source(dos_open("in.bin", open_mode::read));
    if (!source) { return 0; }
    {
        dos_file out(dos_create("ascii.txt"));
        // The length passed is the file's true one, while the entry length comes from the input
        // and need not agree with it.
        ascii_to_dos_text(source.get(), out.get(), static_cast<std::uint32_t>(size - 1), entry_length);
    }
    {
        dos_file out(dos_create("text.txt"));
        text_to_dos_text(source.get(), out.get());
    }
    {
        dos_file out(dos_create("copy.bin"));
        copy_file(source.get(), out.get());
    }
    return 0;
}
