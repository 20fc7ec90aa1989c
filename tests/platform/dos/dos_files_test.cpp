// DOS file services: handles, the read-only attribute, create-new, rename
// that never replaces, the replacing rename, second names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::read_bytes;
using testing::test_machine;
using testing::write_text_file;

// The tests make DOS calls in a scratch directory and check many results twice: through the return
// value with dos_last_error, and on the host by reading the file or testing that it exists. The
// second check catches a call that reports failure but has already changed something. Names are
// often given in another case than on the host, because the lookups must match them regardless of
// case. Calls that fail return -1, and the error is read straight after the call it belongs to.
std::string host_text(const std::filesystem::path& p) {
    const auto bytes = read_bytes(p);
    return {bytes.begin(), bytes.end()};
}

// The span only views the text and owns nothing, so the text must outlive the call it is passed
// to; the string literals used here do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DosFile, WritesReadsAndSeeks) {
    test_machine m;
    dos_file file(dos_create("data.bin"));
    ASSERT_TRUE(file);
    // DOS keeps handles 0 to 4 for the standard devices, so a file opened by the program starts at
    // 5.
    EXPECT_GE(file.get(), 5);
    EXPECT_EQ(dos_write(file.get(), bytes_of("0123456789")), 10);
    // The last argument picks the origin: 0 the start, 1 the current position, 2 the end. The
    // result is the new position from the start, here 10 after ten bytes.
    EXPECT_EQ(dos_seek(file.get(), 0, 2), 10);
    EXPECT_EQ(dos_seek(file.get(), 3, 0), 3);
    std::array<std::uint8_t, 4> four{};
    EXPECT_EQ(dos_read(file.get(), four), 4);
    EXPECT_EQ(std::string(four.begin(), four.end()), "3456");
    // Reading four bytes from 3 left the position at 7, and two back is 5. Bytes 5 to 9 remain, so
    // the 16-byte read below returns 5.
    EXPECT_EQ(dos_seek(file.get(), -2, 1), 5);
    std::array<std::uint8_t, 16> rest{};
    EXPECT_EQ(dos_read(file.get(), rest), 5);  // a short read at the end
    EXPECT_EQ(dos_commit(file.get()), 0);
    // The number is saved before close(), so the calls below can show that a closed handle is
    // refused.
    const dos_handle h = file.get();
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(dos_close(h), -1);
    EXPECT_EQ(dos_last_error(), dos_error::invalid_handle);
    EXPECT_EQ(dos_read(h, rest), -1);
    EXPECT_EQ(host_text(m.path("data.bin")), "0123456789");

    // A file opened for reading cannot be written.
    dos_file reader(dos_open("DATA.BIN", open_mode::read));
    ASSERT_TRUE(reader);
    EXPECT_EQ(dos_write(reader.get(), bytes_of("x")), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
}

TEST(DosFile, ReadOnlyRefusesWriteTruncateAndDeleteEvenForRoot) {
    test_machine m;
    write_text_file(m.path("KOVYUF.DIR"), "directory");
    ASSERT_EQ(dos_get_readonly("kovyuf.dir"), 0);
    ASSERT_EQ(dos_set_readonly("kovyuf.dir", true), 0);
    EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 1);
    // The attribute is kept in the host's permissions: setting it takes the write bit from owner,
    // group and others alike.
    EXPECT_EQ(std::filesystem::status(m.path("KOVYUF.DIR")).permissions() &
                  (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                   std::filesystem::perms::others_write),
              std::filesystem::perms::none);
    // The source must exist, or the replace below would fail for want of it and prove nothing
    // about the read-only target.
    write_text_file(m.path("new.dir"), "new");

    // Root may write to a host file that has no write bits, so the refusal has to come from a
    // check of the attribute itself.
    EXPECT_EQ(dos_open("KOVYUF.DIR", open_mode::write), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(dos_open("KOVYUF.DIR", open_mode::read_write), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(dos_create("KOVYUF.DIR"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    // On the host, deleting or replacing a file depends on the rights to its directory, not on the
    // file's own bits, so these two calls also need the attribute checked.
    EXPECT_EQ(dos_delete("KOVYUF.DIR"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(dos_replace("new.dir", "KOVYUF.DIR"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(host_text(m.path("KOVYUF.DIR")), "directory");
    EXPECT_TRUE(std::filesystem::exists(m.path("new.dir")));

    dos_file reader(dos_open("KOVYUF.DIR", open_mode::read));
    EXPECT_TRUE(reader);

    ASSERT_EQ(dos_set_readonly("KOVYUF.DIR", false), 0);
    EXPECT_EQ(dos_get_readonly("KOVYUF.DIR"), 0);
    dos_file writer(dos_open("KOVYUF.DIR", open_mode::read_write));
    EXPECT_TRUE(writer);
    // Three answers are possible: 1 for read-only, 0 for writable and -1 for an error such as a
    // missing file.
    EXPECT_EQ(dos_get_readonly("missing"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_not_found);
}

TEST(DosFile, CreateNewFailsOnAnExistingName) {
    test_machine m;
    write_text_file(m.path("memo.txt"), "keep");
    // On a case-sensitive host MEMO.TXT is a free name, so an exclusive create there would make a
    // second file. The name must first be matched regardless of case.
    for (const char* name : {"memo.txt", "MEMO.TXT"}) {
        EXPECT_EQ(dos_create_new(name), -1) << name;
        EXPECT_EQ(dos_last_error(), dos_error::file_exists) << name;
    }
    EXPECT_EQ(host_text(m.path("memo.txt")), "keep");
    dos_file fresh(dos_create_new("other.txt"));
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(std::filesystem::exists(m.path("other.txt")));
}

TEST(DosFile, RenameNeverReplaces) {
    test_machine m;
    write_text_file(m.path("a.txt"), "a");
    write_text_file(m.path("b.txt"), "b");
    // The target is typed in another case and still counts as taken. The error is access_denied,
    // not the file_exists that create-new gives.
    EXPECT_EQ(dos_rename("a.txt", "B.TXT"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(host_text(m.path("a.txt")), "a");
    EXPECT_EQ(host_text(m.path("b.txt")), "b");

    EXPECT_EQ(dos_rename("A.TXT", "c.txt"), 0);
    EXPECT_FALSE(std::filesystem::exists(m.path("a.txt")));
    EXPECT_EQ(host_text(m.path("c.txt")), "a");
    EXPECT_EQ(dos_rename("a.txt", "d.txt"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_not_found);
}

TEST(DosFile, ReplaceSwapsInTheNewFileAndLinkAddsASecondName) {
    test_machine m;
    write_text_file(m.path("KOVYUF.DIR"), "old");
    write_text_file(m.path("KOVYUF.NEW"), "new");
    // The link must come before the replace: it gives the old contents a second name, which keeps
    // them once KOVYUF.DIR stands for the new file.
    ASSERT_EQ(dos_link("KOVYUF.DIR", "KOVYUF.OLD"), 0);
    EXPECT_EQ(dos_link("KOVYUF.DIR", "kovyuf.old"), -1);  // the alias exists
    ASSERT_EQ(dos_replace("KOVYUF.NEW", "KOVYUF.DIR"), 0);
    EXPECT_EQ(host_text(m.path("KOVYUF.DIR")), "new");
    EXPECT_EQ(host_text(m.path("KOVYUF.OLD")), "old");
    EXPECT_FALSE(std::filesystem::exists(m.path("KOVYUF.NEW")));
    // The first replace used up its source, so the same call now finds no file to move.
    EXPECT_EQ(dos_replace("KOVYUF.NEW", "KOVYUF.DIR"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_not_found);
}

TEST(DosFile, DeleteRemovesFilesOnly) {
    test_machine m;
    write_text_file(m.path("work/memo.txt"), "m");
    // A directory is refused with access_denied, which tells it apart from a name that does not
    // exist.
    EXPECT_EQ(dos_delete("work"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::access_denied);
    EXPECT_EQ(dos_delete("WORK\\MEMO.TXT"), 0);
    EXPECT_FALSE(std::filesystem::exists(m.path("work/memo.txt")));
    EXPECT_EQ(dos_delete("work\\memo.txt"), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_not_found);
}

}  // namespace
}  // namespace kov
