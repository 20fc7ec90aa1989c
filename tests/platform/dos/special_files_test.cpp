// Names that are not regular files, and symbolic links, under the DOS file
// services: a FIFO, socket or device is refused by every call (and never
// waited on); a link is read, deleted and renamed as a name, but nothing is
// written, truncated or made read-only through it, on C: (the whole host) and
// on a mapped drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "support/test_machine.h"

namespace kov {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::test_machine;
using testing::write_text_file;

std::string host_text(const fs::path& p) {
    const auto bytes = read_bytes(p);
    return {bytes.begin(), bytes.end()};
}

unsigned host_mode(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info.st_mode;
}

unsigned link_mode(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode;
}

// 0 when the call succeeded, else -1; handles are closed again.
int opened(dos_handle h) { return dos_file(h).is_open() ? 0 : -1; }

struct dos_call {
    const char* name;
    std::function<int(const std::string&)> run;
};

// Every call that takes a name, each given the name under test.
const std::vector<dos_call>& calls_on_a_name() {
    static const std::vector<dos_call> calls = {
        {"open for reading", [](const std::string& p) { return opened(dos_open(p, open_mode::read)); }},
        {"open for writing", [](const std::string& p) { return opened(dos_open(p, open_mode::write)); }},
        {"open for both", [](const std::string& p) { return opened(dos_open(p, open_mode::read_write)); }},
        {"create", [](const std::string& p) { return opened(dos_create(p)); }},
        {"set read-only", [](const std::string& p) { return dos_set_readonly(p, true); }},
        {"clear read-only", [](const std::string& p) { return dos_set_readonly(p, false); }},
        {"delete", [](const std::string& p) { return dos_delete(p); }},
        {"rename", [](const std::string& p) { return dos_rename(p, "moved"); }},
        {"replace it", [](const std::string& p) { return dos_replace("spare.txt", p); }},
        {"link it", [](const std::string& p) { return dos_link(p, "alias"); }},
    };
    return calls;
}

// A Unix socket bound at `path`; false where the path is too long for one.
bool make_socket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) { return false; }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) { return false; }
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);  // the name stays
    return bound;
}

TEST(DosSpecialFiles, FifosSocketsAndDevicesAreRefusedByEveryCall) {
    test_machine m;
    write_text_file(m.path("spare.txt"), "spare");
    struct special {
        const char* name;
        std::function<bool(const fs::path&)> make;
    };
    const special kinds[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"sock", make_socket},
        {"null", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
        {"nulllink", [](const fs::path& p) { return ::symlink("/dev/null", p.c_str()) == 0; }},
    };
    for (const special& kind : kinds) {
        const fs::path where = m.path(kind.name);
        if (!kind.make(where)) {
            // Only a privileged run may make a device node; the link to one stands in.
            if (errno != EPERM) { ADD_FAILURE() << "cannot make " << kind.name << " here: " << std::strerror(errno); }
            continue;
        }
        const unsigned before = link_mode(where);
        for (const dos_call& call : calls_on_a_name()) {
            SCOPED_TRACE(std::string(kind.name) + ": " + call.name);
            EXPECT_EQ(call.run(kind.name), -1);
            EXPECT_EQ(dos_last_error(), dos_error::access_denied);
            EXPECT_EQ(link_mode(where), before);
        }
        EXPECT_EQ(opened(dos_create_new(kind.name)), -1);
        EXPECT_EQ(dos_last_error(), dos_error::file_exists);
        EXPECT_TRUE(dos_exists(kind.name));  // the existence test still sees the name
    }
    EXPECT_EQ(host_text(m.path("spare.txt")), "spare");
    EXPECT_FALSE(fs::exists(fs::symlink_status(m.path("moved"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m.path("alias"))));
}

// A regular file that is the target of a link, and the link itself.
struct linked_file {
    fs::path target;
    fs::path link;
    std::string link_text;  // what the link holds
    std::string dos_dir;    // the DOS name of the link's directory, ending in a separator
    [[nodiscard]] std::string dos_name() const { return dos_dir + link.filename().string(); }
};

class DosLinks : public ::testing::Test {
protected:
    // On C: the link leads anywhere on the host (here out of the test's
    // directory); on D: it stays inside the drive.
    std::vector<linked_file> make_links() {
        fs::create_directories(m.path("elsewhere"));
        fs::create_directories(m.path("d/kov"));
        write_text_file(m.path("elsewhere/target.txt"), "target");
        write_text_file(m.path("d/target.txt"), "target");
        m.map('D', "d");
        write_text_file(m.path("d/kov/spare.txt"), "spare");
        std::vector<linked_file> links = {
            {m.path("elsewhere/target.txt"), m.path("d/kov/c.lnk"), m.path("elsewhere/target.txt").string(),
             "C:" + m.path("d/kov").string() + "/"},
            {m.path("d/target.txt"), m.path("d/kov/d.lnk"), "../target.txt", "D:\\KOV\\"}};
        for (const linked_file& l : links) { fs::create_symlink(l.link_text, l.link); }
        return links;
    }
    test_machine m;
};

TEST_F(DosLinks, AreReadButNeverWrittenThrough) {
    for (const linked_file& l : make_links()) {
        SCOPED_TRACE(l.dos_name());
        for (const unsigned mode : {0644u, 0444u}) {
            fs::permissions(l.target, static_cast<fs::perms>(mode));
            for (const char* call : {"open for writing", "open for both", "create", "set read-only", "clear read-only"}) {
                SCOPED_TRACE(call);
                const auto& calls = calls_on_a_name();
                const auto it = std::find_if(calls.begin(), calls.end(),
                                             [&](const dos_call& c) { return std::string(c.name) == call; });
                ASSERT_NE(it, calls.end());
                EXPECT_EQ(it->run(l.dos_name()), -1);
                EXPECT_EQ(dos_last_error(), dos_error::access_denied);
                EXPECT_EQ(host_text(l.target), "target");
                EXPECT_EQ(host_mode(l.target) & 07777, mode);
            }
            // Read through the link; its handle cannot change the target's attribute.
            dos_file reader(dos_open(l.dos_name(), open_mode::read));
            ASSERT_TRUE(reader);
            std::array<std::uint8_t, 16> buffer{};
            EXPECT_EQ(dos_read(reader.get(), buffer), 6);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "target");
            EXPECT_EQ(dos_set_handle_readonly(reader.get(), mode != 0444u), -1);
            EXPECT_EQ(dos_last_error(), dos_error::access_denied);
            EXPECT_EQ(host_mode(l.target) & 07777, mode);
            EXPECT_EQ(dos_get_readonly(l.dos_name()), mode == 0444u ? 1 : 0);
        }
    }
}

// Delete, rename and the replacing rename act on the link itself, never on
// its target; a read-only target keeps a link from being deleted or replaced.
TEST_F(DosLinks, NameCallsActOnTheLinkItself) {
    const std::vector<linked_file> links = make_links();
    struct name_case {
        const char* name;
        std::function<int(const linked_file&)> run;
        const char* leaves;  // the name left in d/kov afterwards, "" for none
    };
    const name_case cases[] = {
        {"delete", [](const linked_file& l) { return dos_delete(l.dos_name()); }, ""},
        {"rename", [](const linked_file& l) { return dos_rename(l.dos_name(), l.dos_dir + "moved"); }, "moved"},
        {"replace it", [](const linked_file& l) { return dos_replace(l.dos_dir + "spare.txt", l.dos_name()); }, ""},
    };
    for (const name_case& c : cases) {
        for (const linked_file& l : links) {
            SCOPED_TRACE(std::string(c.name) + " " + l.dos_name());
            fs::remove(m.path("d/kov/moved"));
            write_text_file(m.path("d/kov/spare.txt"), "spare");
            if (!fs::is_symlink(fs::symlink_status(l.link))) {
                fs::remove(l.link);
                fs::create_symlink(l.link_text, l.link);
            }
            fs::permissions(l.target, static_cast<fs::perms>(0444));
            if (std::string(c.name) != "rename") {
                EXPECT_EQ(c.run(l), -1);
                EXPECT_EQ(dos_last_error(), dos_error::access_denied);
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(l.link)));
            }
            fs::permissions(l.target, static_cast<fs::perms>(0644));
            ASSERT_EQ(c.run(l), 0);
            EXPECT_EQ(host_text(l.target), "target");
            if (std::string(c.name) == "replace it") {
                EXPECT_FALSE(fs::is_symlink(fs::symlink_status(l.link)));
                EXPECT_EQ(host_text(l.link), "spare");
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(l.link)));
            }
            if (*c.leaves != '\0') { EXPECT_TRUE(fs::is_symlink(fs::symlink_status(m.path("d/kov") / c.leaves))); }
        }
    }
}

TEST_F(DosLinks, OutOfAMappedDriveAreNotFollowedAtAll) {
    make_links();
    fs::create_symlink(m.path("elsewhere/target.txt"), m.path("d/kov/out.lnk"));
    const unsigned before = host_mode(m.path("elsewhere/target.txt"));
    EXPECT_EQ(opened(dos_open("D:\\KOV\\OUT.LNK", open_mode::read)), -1);
    EXPECT_EQ(dos_last_error(), dos_error::path_not_found);
    EXPECT_EQ(dos_set_readonly("D:\\KOV\\OUT.LNK", true), -1);
    EXPECT_EQ(host_mode(m.path("elsewhere/target.txt")), before);
}

}  // namespace
}  // namespace kov
