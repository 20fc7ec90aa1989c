// The whole-volume copies between YUF discs and KOV directories.
#pragma once

namespace kov {

int yuf_to_kov_copy();
int kov_to_kov_copy();
int kov_to_yuf_copy();

}  // namespace kov
