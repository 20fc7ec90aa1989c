// Unix absolute paths typed as arguments: which ones name the host, and the
// drive that reaches them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/host_paths.h"
#include "support/test_machine.h"

namespace kov {
namespace {

using testing::test_machine;

// Option-like names at the host root that a host is not expected to have.
bool host_has_option_names() {
    for (const char* name : {"/NS", "/N", "/Q"}) {
        if (std::filesystem::exists(std::filesystem::symlink_status(name))) { return true; }
    }
    return false;
}

// The top directory the test root is in ("/tmp"); its spelling in upper case
// is one the host does not have.
std::string top_of(const test_machine& m) {
    return std::string("/").append(std::next(m.root().begin())->string());
}
std::string upper_case(std::string text) {
    for (char& c : text) { c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
    return text;
}
// That top directory in upper case, when the host has no entry of that
// spelling (else the tests that need one skip).
std::optional<std::string> other_spelling_of_top(const test_machine& m) {
    const std::string top = top_of(m);
    const std::string upper = upper_case(top);
    if (upper == top || std::filesystem::exists(std::filesystem::symlink_status(upper))) { return std::nullopt; }
    return upper;
}

TEST(HostPaths, SeveralNamesOrAnEntryOfThatSpelling) {
    test_machine m;
    if (host_has_option_names()) { GTEST_SKIP() << "the host root has names like /NS or /Q"; }
    std::filesystem::create_directories(m.path("work"));
    std::filesystem::create_symlink("nowhere", m.path("dangling"));
    const std::string root = m.root().string();
    const std::string top = top_of(m);
    const std::optional<std::string> other = other_spelling_of_top(m);
    if (!other) { GTEST_SKIP() << "the test root's top directory has no other spelling"; }
    const std::string& top_upper = *other;
    struct row {
        std::string path;
        bool host;
    };
    const std::vector<row> rows = {
        {root + "/work", true},                // an existing directory
        {root + "/no/such/file", true},        // several names: there or not
        {"/nonexist-kov/work", true},
        {"/backup/kov", true},
        {"/data/", true},                      // a directory's name with its slash
        {top_upper + "/x", true},
        {root + "/dangling", true},            // a link is an entry, wherever it points
        {"/", true},
        {top, true},                           // one name: an entry of that spelling
        {top_upper, false},                    // spelling is exact
        {"/NS", false},
        {"/N/S", false},                       // single letters between slashes
        {"/N/S/Q", false},
        {"/Q/W", false},
        {"/N/", false},
        {"/Q", false},
        {"/D128", false},
        {"/I3", false},
        {"/NQUIT", false},
        {"//x", false},
        {"-Q", false},
        {"work", false},                       // only absolute paths
    };
    for (const row& r : rows) { EXPECT_EQ(is_host_path(r.path), r.host) << r.path; }
}

TEST(HostPaths, TheFirstMissingDirectoryOnTheWay) {
    test_machine m;
    std::filesystem::create_directories(m.path("work/sub"));
    testing::write_text_file(m.path("file"), "x");
    const std::string root = m.root().string();
    const std::optional<std::string> other = other_spelling_of_top(m);
    struct row {
        std::string path;
        std::string missing;
    };
    std::vector<row> rows = {
        {root + "/work/new", ""},              // the last name may be made
        {root + "/work/sub/", ""},
        {root + "/work", ""},
        {root + "/nodir/new", root + "/nodir"},
        {root + "/nodir/deeper/new", root + "/nodir"},
        {root + "/file/new", root + "/file"},  // not a directory
        {"/nonexist-kov/work", "/nonexist-kov"},
    };
    // A directory is found without regard to case when its spelling is not there.
    if (other) { rows.push_back({*other + root.substr(top_of(m).size()) + "/work/new", ""}); }
    for (const row& r : rows) { EXPECT_EQ(missing_host_directory(r.path), r.missing) << r.path; }
}

TEST(HostPaths, TheDriveThatReachesThePath) {
    test_machine m;
    std::filesystem::create_directories(m.path("c/sub"));
    std::filesystem::create_directories(m.path("d"));
    const std::string root = m.root().string();
    const std::string top = top_of(m);
    const std::optional<std::string> other = other_spelling_of_top(m);
    if (!other) { GTEST_SKIP() << "the test root's top directory has no other spelling"; }
    struct row {
        const char* what;
        bool map;  // C: and D: mapped below the test root, else C: is the host root
        std::string path;
        std::string dos;
    };
    const std::vector<row> rows = {
        {"C: is the host root", false, root + "/c/sub", "C:" + root + "/c/sub"},
        {"kept as typed on C:", false, root + "/c/../d/", "C:" + root + "/c/../d/"},
        {"on a mapped C:", true, root + "/c/sub", "C:/sub"},
        {"the root of a mapped drive", true, root + "/d", "D:/"},
        {"whole components only", true, root + "/dx", ""},
        {"normal form first", true, root + "/c/../d/x", "D:/x"},
        {"outside every drive", true, "/", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.map) {
            machine().drive_path[2] = m.path("c").string();
            machine().drive_path[3] = m.path("d").string();
        } else {
            machine().drive_path[2].clear();
            machine().drive_path[3].clear();
        }
        m.apply();
        EXPECT_EQ(dos_path_of_host_path(r.path), r.dos);
    }
}

}  // namespace
}  // namespace kov
