// The part of a pack that changes the directory: the rename plan, the DOS
// file renames, and the swap of KOVYUF.NEW for KOVYUF.DIR. Shared by a pack
// and by whoever finishes a pack that was stopped.
#pragma once

#include <functional>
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

// Finishes a pack of `directory` (a text ending in "\" or ":") that was
// stopped part-way, or removes what it left when it had not yet changed
// anything; a run must do this before it writes to KOVYUF.DIR. 0: nothing to
// do, or done; -1: it failed and a message was shown.
int kov_finish_interrupted_pack(const std::string& directory);
// A stopped pack of `directory` is decided: KOVYUF.DIR is still the old file
// but is to be replaced, and DOS files may already have their new names.
bool kov_pack_decided(const std::string& directory);

// The steps that change the directory once KOVYUF.NEW is built. Up to
// `decide` a stop leaves the old directory in force, untouched; from there on
// the plan KOVYUF.REN is in force and the pack is finished by the next run.
// At every moment KOVYUF.DIR names either the old or the packed file.
enum class pack_step {
    commit_packed,      // the packed KOVYUF.NEW is flushed to the medium
    link_backup,        // KOVYUF.OLD becomes a second name of the old file
    decide,             // the plan of the renames takes its name KOVYUF.REN
    rename_file,        // one DOS file takes its new name (once per rename)
    unprotect,          // KOVYUF.DIR is made writable for the replacement
    replace_directory,  // KOVYUF.NEW replaces KOVYUF.DIR in one step
    protect_directory,  // the new KOVYUF.DIR is made read-only
    drop_plan,          // the plan is removed: the pack is over
};

// Test seam: called before each step; when it returns false the pack stops
// right there, leaving the files as a crash at that moment would.
extern std::function<bool(pack_step)> pack_step_hook;  // defined in pack_finish.cpp

}  // namespace kov
