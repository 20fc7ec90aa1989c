// Check-in: one DOS file into a KOV subsystem under a chosen file type.
#pragma once

namespace kov {

int check_in();

}  // namespace kov
