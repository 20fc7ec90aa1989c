// The read-only attribute set through an open handle, or given at creation:
// the same permission bits as through the file's path.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <sys/stat.h>

#include "platform/dos/dos.h"
#include "support/test_machine.h"

namespace kov {
namespace {

// Compares host permission bits after the read-only attribute is changed through a handle, through
// a path and at creation, with the path call as the reference. This helper keeps the low twelve
// mode bits, so the file type stays out of the comparison; a failed stat is reported and yields 0,
// because info starts zeroed. Each test has its own test_machine, and the plain DOS names used
// resolve to files in its root.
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
    // Closed so that the path call works on a file with no open handle, while handle.bin stays
    // open throughout.
    by_path.close();

    EXPECT_EQ(dos_set_handle_readonly(by_handle.get(), true), 0);
    EXPECT_EQ(dos_set_readonly("path.bin", true), 0);
    EXPECT_EQ(host_mode(m.path("handle.bin")) & 0222, 0u);
    EXPECT_EQ(host_mode(m.path("handle.bin")), host_mode(m.path("path.bin")));
    EXPECT_EQ(dos_get_readonly("handle.bin"), 1);

    EXPECT_EQ(dos_set_handle_readonly(by_handle.get(), false), 0);
    EXPECT_EQ(dos_set_readonly("path.bin", false), 0);
    // Only the owner's write bit is required, because the umask may withhold the others; the
    // equality below covers those.
    EXPECT_NE(host_mode(m.path("handle.bin")) & 0200, 0u);
    EXPECT_EQ(host_mode(m.path("handle.bin")), host_mode(m.path("path.bin")));

    EXPECT_EQ(dos_set_handle_readonly(-1, true), -1);
    EXPECT_EQ(dos_last_error(), dos_error::invalid_handle);
}

TEST(SpeedHandleReadOnly, MadeReadOnlyAtCreationStillWritesThroughItsHandle) {
    testing::test_machine m;
    dos_file plain(dos_create_new("plain.bin"));
    ASSERT_TRUE(plain);
    plain.close();
    EXPECT_EQ(dos_set_readonly("plain.bin", true), 0);

    dos_file made(dos_create_new("made.bin", true));
    ASSERT_TRUE(made);
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    EXPECT_EQ(dos_write(made.get(), bytes), 3);
    made.close();
    // plain.bin became read-only in a separate step, so it supplies the expected mode whatever the
    // umask is.
    EXPECT_EQ(host_mode(m.path("made.bin")), host_mode(m.path("plain.bin")));
    EXPECT_EQ(dos_get_readonly("made.bin"), 1);
    EXPECT_EQ(testing::read_bytes(m.path("made.bin")), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(dos_delete("made.bin"), -1);  // refused, as for any read-only file
    EXPECT_EQ(dos_create_new("made.bin", true), -1);
    EXPECT_EQ(dos_last_error(), dos_error::file_exists);
}

}  // namespace
}  // namespace kov
