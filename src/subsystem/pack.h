// Pack: rewrite KOVYUF.DIR without purged entries, keep the old as KOVYUF.OLD.
#pragma once

#include <functional>

namespace kov {

int kov_pack();

// The steps that put the packed file in place. At every moment between them
// KOVYUF.DIR names either the old or the packed file, never neither.
enum class pack_step {
    commit_packed,      // the packed KOVYUF.NEW is flushed to the medium
    link_backup,        // KOVYUF.OLD becomes a second name of the old file
    unprotect,          // KOVYUF.DIR is made writable for the replacement
    replace_directory,  // KOVYUF.NEW replaces KOVYUF.DIR in one step
    protect_directory,  // the new KOVYUF.DIR is made read-only
};

// Test seam: called before each step; when it returns false the pack stops
// right there, leaving the files as a crash at that moment would.
inline std::function<bool(pack_step)> pack_step_hook;

}  // namespace kov
