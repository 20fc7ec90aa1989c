// The names of host directories for case-blind lookups, kept between calls
// where the host's change notices or the run's own hold keep them true.
#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>

namespace kov::dos_internal {

// The names in a host directory ("." and ".." left out), kept between calls
// while the host's change notices keep them current; nullptr when the
// directory cannot be read. Valid until the next call. `dir_info`, when not
// nullptr, is a stat of the directory just made by the caller.
const std::vector<std::string>* directory_names(const std::string& dir, const struct stat* dir_info);
void forget_directory_names();  // machine reset
// True while the listing of `dir` is kept (see directory_names).
bool directory_listing_kept(const std::string& dir);

// A run without change notices keeps the listing of a directory it holds
// exclusively (run_locks.h) and brings it up to date from its own changes,
// which every call that makes, removes or renames a name reports here with
// the host path of that name. Other changes by the run (an image saved
// beside itself) drop the listings kept so, as does the end of the hold
// (and with it the end of the operation).
void note_name_made(const std::string& host);
void note_name_removed(const std::string& host);
void forget_held_directory_names();
// The name a case-blind lookup of `typed` in `dir` found earlier in the
// operation (nullptr when none), and the remembering of one.
const std::string* remembered_name(const std::string& dir, const std::string& typed);
void remember_name(const std::string& dir, const std::string& typed, const std::string& found);

}  // namespace kov::dos_internal
