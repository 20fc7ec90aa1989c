// Placeholder until this operation is built; its owner replaces the whole file.
#include "exchange/check_out.h"

namespace kov {

int check_out() { return 0; }
std::string path_file_part(std::string_view path) { return std::string(path); }

}  // namespace kov
