// The part of a pack that changes the directory: the rename plan, the DOS
// file renames, and the swap of KOVYUF.NEW for KOVYUF.DIR. Shared by a pack
// and by whoever finishes a pack that was stopped.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace kov {

// The files of a pack in one directory (a text ending in "\" or ":").
struct pack_files {
    std::string directory;
    std::string directory_file;  // KOVYUF.DIR
    std::string packed;          // KOVYUF.NEW, the packed directory file
    std::string backup;          // KOVYUF.OLD
    std::string plan;            // KOVYUF.REN, the renames of a decided pack
    std::string plan_work;       // KOVYUF.RN$, the plan while it is written
};
pack_files pack_files_in(const std::string& directory);

// One DOS file of the directory that the pack moves to another name.
struct file_rename {
    std::string from;
    std::string to;
};
// In the order they are done. No name is moved away from once another
// rename of the plan has moved a file to it, so a rename is done exactly
// when its new name holds a file and all renames before it are done.
using rename_plan = std::vector<file_rename>;

// Writes the plan complete and flushed under its work name; false when that
// fails (the work file is gone again then).
bool write_rename_plan(const pack_files& files, const rename_plan& plan);
// Renames a KOV data file in the directory, keeping it read-only at rest.
dos_error rename_data_file(const std::string& directory, const std::string& from, const std::string& to);
// "RENAME failed." with the two files shown; -1.
int rename_failed(const std::string& unpacked, const std::string& packed);
// The end of a decided pack (the plan in force, KOVYUF.NEW complete and on
// the medium, KOVYUF.OLD made): the renames not done yet, the swap, the
// plan removed. Every step may have been done already. 0, or -1 with a
// message shown (the renames are then undone where they can be) or when
// the test seam stopped it.
int complete_pack(const pack_files& files, const rename_plan& plan);

}  // namespace kov
