// Pack: rewrite KOVYUF.DIR without purged entries, keep the old as KOVYUF.OLD.
#pragma once

#include <functional>
#include <string>

namespace kov {

// The operation (main-menu F7, command PACK): interactively it asks for the
// directory, on the command line it takes the preset. 0 or -1.
int kov_pack();
// Packs the KOV directory `directory` (a text ending in "\" or ":"). 0 or -1.
int pack_directory(const std::string& directory);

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
inline std::function<bool(pack_step)> pack_step_hook;

}  // namespace kov
