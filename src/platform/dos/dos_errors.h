// The error codes of the emulated DOS (int 21h) and of its critical-error
// vector (int 24h), shared by the DOS services and their internals.
#pragma once

namespace kov {

// DOS error codes as DOS reports them (int 21h, carry set).
enum class dos_error : int {
    none = 0,
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    invalid_drive = 15,
    write_protected = 19,
    not_ready = 21,
    general_failure = 31,
    file_exists = 80,
};

// Critical-error codes (int 24h, DI low byte) that the emulation raises.
inline constexpr int critical_write_protect = 0;
inline constexpr int critical_not_ready = 2;
inline constexpr int critical_unknown_medium = 7;
inline constexpr int critical_general_failure = 12;

// The handler receives the critical-error code; the failing call then fails.
using critical_error_handler = void (*)(int code);

}  // namespace kov
