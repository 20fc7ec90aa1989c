// The whole-volume copies between YUF discs and KOV directories.
#pragma once

#include <string>

#include "ui/output_policy.h"
#include "ui/drive_selection.h"

namespace kov {

// The operations (copy submenu, commands Y2D, D2D and D2Y): interactively
// they ask for what the run starts from, on the command line they take the
// presets; then they copy as their requests below say. 0, or -1 on failure
// (0 also when the user leaves at a prompt, except for D2Y).
// The command line gives the disc's drive (`given`); the menu asks for it.
int yuf_to_kov_copy(const output_policy& policy, const drive_selection& given);
int kov_to_kov_copy(const output_policy& policy);
int kov_to_yuf_copy(const output_policy& policy, const drive_selection& given);

// With `ask_answers` in the requests below, the prompts that come after the
// first ask when the run comes to them (the destination, the disc to
// insert); without, the request holds every answer.

// A YUF disc into a KOV directory.
struct yuf_to_kov_request {
    int drive_index = 0;      // the source disc's drive, 0 = A:
    char drive_letter = 'A';
    std::string dest_dir;     // ends with "\" or ":"
    bool ask_answers = false;
    output_policy policy;     // the menu's screen, or a command's lines
};
int copy_yuf_to_kov(const yuf_to_kov_request& request);

// A KOV directory into another.
struct kov_copy_request {
    std::string source_dir;   // both end with "\" or ":"
    std::string dest_dir;
    bool ask_answers = false;
    output_policy policy;     // the menu's screen, or a command's lines
};
int copy_kov_to_kov(const kov_copy_request& request);

// A KOV directory onto a YUF disc, which it overwrites.
struct kov_to_yuf_request {
    std::string source_dir;   // ends with "\" or ":"
    int drive_index = 0;      // the destination disc's drive (asked for with ask_answers)
    char drive_letter = 'A';
    bool ask_answers = false;
    output_policy policy;     // the menu's screen, or a command's lines
};
// The caller has called lock_images_for_writing before any drive check.
int copy_kov_to_yuf(const kov_to_yuf_request& request);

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
int copy_yuf_to_yuf(const yuf_to_yuf_request& request);

}  // namespace kov
