// A disc image's medium as the floppy drives hold it: saved when the
// operation ends.
#pragma once

#include "platform/media/disk_medium.h"

namespace kov::disc_media {

class saved_medium : public disk_medium {
public:
    // Saves what was changed and lets go of the file; 0, or -1 after a message.
    virtual int finish() = 0;
};

}  // namespace kov::disc_media
