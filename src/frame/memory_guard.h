// The boundary where an operation that runs out of memory ends: a failed
// allocation (memory exhausted, or a size read from a file that no
// allocation can have) unwinds the operation, whose files and locks go with
// their owners, and the run says so instead of aborting.
#pragma once

#include <new>
#include <stdexcept>
#include <string_view>

#include "ui/screen.h"

namespace kov {

inline constexpr std::string_view out_of_memory_text = "Insufficient memory: the operation was stopped.\n";

// Runs `operation`; false after the message when an allocation in it failed.
template <class Operation>
bool within_memory(Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    show_message(out_of_memory_text);
    return false;
}

}  // namespace kov
