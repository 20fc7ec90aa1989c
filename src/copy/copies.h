// The whole-volume copies between YUF discs and KOV directories.
#pragma once

#include <functional>
#include <string>

#include "ui/operation_status.h"
#include "ui/output_policy.h"
#include "ui/drive_selection.h"

namespace kov {

// The cores of the copies prompt for nothing: what a run may have to ask
// on its way (the destination, the disc to insert, a second try at the
// source) comes in its request as answer functions, made by the menu's
// dialog (copy/copy_dialog.h); a command leaves them empty and gives every
// answer in the request. Each core ends as `operation_end`: done, left (an
// answer left the run) or failed (its message shown).

// What an answer of a copy gave.
enum class copy_answer {
    given,    // go on with it
    left,     // the user left: the run ends, nothing more is done
    refused,  // the answer was refused with its message: the run fails
};

// How a run ends at an answer that was not given.
constexpr operation_end answer_end(copy_answer answer) {
    return answer == copy_answer::left ? operation_end::left : operation_end::failed;
}

// The destination directory, asked over the one the request holds (ends
// with "\" or ":" when given).
using directory_answer = std::function<copy_answer(std::string& directory)>;

// A YUF disc into a KOV directory.
struct yuf_to_kov_request {
    int drive_index = 0;      // the source disc's drive, 0 = A:
    char drive_letter = 'A';
    std::string dest_dir;     // ends with "\" or ":"
    output_policy policy;     // the menu's screen, or a command's lines
    // Asked once the disc is found to be a YUF disc. Empty: dest_dir.
    directory_answer destination;
};
operation_end copy_yuf_to_kov(const yuf_to_kov_request& request);

// A KOV directory into another.
struct kov_copy_request {
    std::string source_dir;   // both end with "\" or ":"
    std::string dest_dir;
    output_policy policy;     // the menu's screen, or a command's lines
    // Asked once the source KOVYUF.DIR is open. Empty: dest_dir, which the
    // caller has found to be another directory than the source.
    directory_answer destination;
    // When the source KOVYUF.DIR does not open: the user is given the chance
    // to make it accessible, and it is opened once more. Empty: it is not.
    std::function<void()> see_to_the_source;
};
operation_end copy_kov_to_kov(const kov_copy_request& request);

// The drive of a disc, asked for with the disc to put in it.
using disc_answer = std::function<copy_answer(int& drive_index, char& drive_letter)>;

// A KOV directory onto a YUF disc, which it overwrites.
struct kov_to_yuf_request {
    std::string source_dir;   // ends with "\" or ":"
    int drive_index = 0;      // the destination disc's drive
    char drive_letter = 'A';
    output_policy policy;     // the menu's screen, or a command's lines
    // Asked once the source KOVYUF.DIR is open: the drive, and the disc
    // inserted. Empty: drive_index.
    disc_answer destination_disc;
};
// The caller has called lock_images_for_writing before any drive check.
operation_end copy_kov_to_yuf(const kov_to_yuf_request& request);

// A YUF disc onto another, sector for sector: label, directory, files and
// free space, on the source's medium layout and (where its medium keeps
// it) interleave. A sector that does not read on the source is written as
// damaged where the destination can mark damage; elsewhere the copy is
// refused before anything is written, unless `fill_damaged`: such sectors
// are then written full of a marker text and listed.
struct yuf_to_yuf_request {
    int source_drive = 0;  // 0 = A:
    char source_letter = 'A';
    int dest_drive = 1;
    char dest_letter = 'B';
    bool fill_damaged = false;
    int interleave = -1;  // a sector step for every track; <= 0: the source's order
    output_policy policy;
};
// The caller has called lock_images_for_writing before any drive check.
operation_end copy_yuf_to_yuf(const yuf_to_yuf_request& request);

}  // namespace kov
