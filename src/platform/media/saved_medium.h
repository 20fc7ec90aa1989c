// A disc image's medium as the floppy drives hold it: saved when the
// operation ends.
#pragma once

#include <string>
#include <utility>

#include "platform/media/disk_medium.h"

namespace kov::disc_media {

class saved_medium : public disk_medium {
public:
    // Saves what was changed and lets go of the file; 0, or -1 after a message.
    virtual int finish() = 0;
    // Why nothing can be written on this disc, in the user's terms ("" when
    // it can be written, or nobody said why).
    [[nodiscard]] virtual std::string write_protection() const { return protection_; }
    void set_write_protection(std::string why) { protection_ = std::move(why); }
    // Whether the image was refused when it was opened (a message said why).
    [[nodiscard]] virtual bool refused() const { return false; }

private:
    std::string protection_;
};

}  // namespace kov::disc_media
