// The run locks of DOS directories (see dos_locks.h).
#include "platform/dos/dos_locks.h"

#include <optional>
#include <vector>

#include "platform/dos/dos_drives.h"

namespace kov {

namespace {

// The host directory a DOS directory text names; nullopt when there is none.
std::optional<std::string> host_directory_of(const std::string& dos_directory) {
    dos_internal::host_path target;
    if (dos_internal::resolve(dos_directory, target) != dos_error::none || !target.exists || !target.is_directory) {
        return std::nullopt;
    }
    return target.host;
}

}  // namespace

int lock_directories(std::span<const directory_lock> requests, std::string& busy) {
    std::vector<host_directory_lock> host_requests;
    for (const directory_lock& request : requests) {
        if (auto host = host_directory_of(request.dos_directory)) {
            host_requests.push_back({std::move(*host), request.dos_directory, request.mode});
        }
    }
    return lock_host_directories(host_requests, busy);
}

void unlock_directory(const std::string& dos_directory) {
    if (auto host = host_directory_of(dos_directory)) { unlock_host_directory(*host); }
}

}  // namespace kov
