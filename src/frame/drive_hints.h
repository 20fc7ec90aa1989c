// The line after a drive failure of the command-line mode that says why the
// drive failed or what to do, for drive_index (standard error).
#pragma once

namespace kov {

// After "No disc in drive!".
void show_no_disc_hint();
// After "Cannot access disc!"; verify: the command was VERIFY.
void show_access_hint(int verify);
// After a message that takes the disc for a DOS disc ("The source disc is
// not YUF-formatted.", the catalog's "Cannot open file A:KOVYUF.DIR."):
// a FAT disc is named as one, with the tools that read it.
void show_fat_disc_hint();
// After an operation on the disc failed: when a write was refused as
// write-protected, why the disc is (a kind of image that is only read, a
// file without write permission, a pipe).
void show_write_protect_hint();

}  // namespace kov
