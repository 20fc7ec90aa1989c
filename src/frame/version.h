// The version the program reports (the banner, --version).
#pragma once

namespace kov {

inline constexpr const char* version_text = "2.06. 6-08-1988";

}  // namespace kov
