// Placeholder until this operation is built; its owner replaces the whole file.
#include "subsystem/verify.h"

namespace kov {

int verify_directory(dos_handle) { return 0; }
long file_size_probe(std::string_view) { return -1; }

}  // namespace kov
