// Putting a replaced KOV file's new data in place only once it is complete.
#include "exchange/checkin_replace.h"

namespace kov {

std::string replacement_work_name(std::string_view dos_name) {
    return std::string(dos_name.substr(0, dos_name.find('.'))) + ".$$$";
}

dos_handle create_work_file(const std::string& work_path) {
    const dos_handle created = dos_create_new(work_path);
    if (created >= 0 || dos_last_error() != dos_error::file_exists) { return created; }
    // Left by a run that was stopped before it put its work file in place.
    dos_set_readonly(work_path, false);
    if (dos_delete(work_path) != 0) { return -1; }
    return dos_create_new(work_path);
}

int commit_file(const std::string& path, std::uint32_t size) {
    dos_file file(dos_open(path, open_mode::read));
    if (!file) { return -1; }
    if (dos_seek(file.get(), 0, 2) != static_cast<long>(size)) { return -1; }
    if (dos_commit(file.get()) != 0) { return -1; }
    return file.close();
}

}  // namespace kov
