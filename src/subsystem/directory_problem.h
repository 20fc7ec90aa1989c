// Why a directory's KOVYUF.DIR could not be used: the line every command
// prints after its own message about it.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace kov {

// What the command wanted of the file: check-out and pack change it, the
// catalog and verify's front end open it to read.
enum class directory_file_use { read, write };

// No such directory (or a file where it was meant), no directory file in
// it, a directory file that is not a file, or why it could not be opened for
// `use` (`error`, the DOS error of the failed call) or, once `opened`, why
// its label could not be read.
// "" when nothing is known (a drive that holds a disc, not a directory).
std::string directory_file_problem(const std::string& directory, dos_error error, bool opened,
                                   directory_file_use use);

// The line for a file named where a directory was meant ("memo.txt is a
// file, not a directory."), with what kind of file it is when the user may
// have taken it for a disc or a directory: empty, a FAT disc image, a YUF
// disc image. "" when `name` is no file.
std::string directory_named_file_problem(const std::string& name);

// What is wrong with an opened directory file that could not be read whole,
// told from its size and label: shorter than its label, a label that cannot
// be, a file that ends inside the directory its label places, or inside its
// DOS-name table. The line names the file as `path`; "" when the file looks
// whole (a read error of the host, not damage). The file is left at byte 0.
std::string directory_file_damage(dos_handle file, const std::string& path);

}  // namespace kov
