// The read-only attribute set through an open handle: the same permission
// bits as through the file's path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/dos.h"
#include "support/test_machine.h"

namespace kov {
namespace {

// Sets and clears the read-only attribute on one file through its open handle and on another
// through its path, then requires identical permission bits on the host. This helper masks the
// mode to its low twelve bits, leaving out the file type, and returns 0 with a recorded failure
// when stat fails.
unsigned host_mode(const std::filesystem::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(SpeedHandleReadOnly, MatchesThePathCall) {
    testing::test_machine m;
    dos_file by_handle(dos_create_new("handle.bin"));
    ASSERT_TRUE(by_handle);
    dos_file by_path(dos_create_new("path.bin"));
    ASSERT_TRUE(by_path);
    by_path.close();

    EXPECT_EQ(dos_set_handle_readonly(by_handle.get(), true), 0);
    EXPECT_EQ(dos_set_readonly("path.bin", true), 0);
    EXPECT_EQ(host_mode(m.path("handle.bin")) & 0222, 0u);
    EXPECT_EQ(host_mode(m.path("handle.bin")), host_mode(m.path("path.bin")));
    EXPECT_EQ(dos_get_readonly("handle.bin"), 1);

    EXPECT_EQ(dos_set_handle_readonly(by_handle.get(), false), 0);
    EXPECT_EQ(dos_set_readonly("path.bin", false), 0);
    // Checks the owner's bit alone, as the umask may keep group and others from having write
    // permission.
    EXPECT_NE(host_mode(m.path("handle.bin")) & 0200, 0u);
    EXPECT_EQ(host_mode(m.path("handle.bin")), host_mode(m.path("path.bin")));

    EXPECT_EQ(dos_set_handle_readonly(-1, true), -1);
    EXPECT_EQ(dos_last_error(), dos_error::invalid_handle);
}

}  // namespace
}  // namespace kov
