// Holding a KOV directory for a run: the lock, then the remains of a
// stopped pack or replacement settled.
#include "subsystem/directory_hold.h"

#include "disc/directory_locks.h"
#include "platform/dos/dos.h"
#include "subsystem/directory_file.h"
#include "subsystem/name_records.h"
#include "subsystem/pack_finish.h"
#include "subsystem/replace_recovery.h"
#include "subsystem/scratch_text.h"
#include "ui/screen.h"

namespace kov {

namespace {

bool stopped_run_left_work(const std::string& directory) {
    return dos_exists(directory + replace_record_name) || kov_pack_decided(directory);
}

int settle(const std::string& directory) {
    if (replace_recover(directory) != 0) {
        show_message(scratch_text("Cannot access %s.\n", (directory + kov_directory_name).c_str()));
        return -1;
    }
    return kov_finish_interrupted_pack(directory);
}

int hold_and_settle(const std::string& directory, lock_mode mode) {
    if (mode == lock_mode::shared) {
        if (lock_for_run({{directory, lock_mode::shared}}) != 0) { return -1; }
        if (!stopped_run_left_work(directory)) { return 0; }
        // Settling writes: the shared lock is let go and the directory taken
        // for this run alone (a conversion in place could be refused).
        unlock_directory(directory);
    }
    if (lock_for_run({{directory, lock_mode::exclusive}}) != 0) { return -1; }
    return settle(directory);
}

}  // namespace

int kov_hold_directory(const std::string& directory, lock_mode mode, damaged_names damaged) {
    if (hold_and_settle(directory, mode) != 0) { return -1; }
    return damaged == damaged_names::refused ? refuse_damaged_records(directory) : 0;
}

}  // namespace kov
