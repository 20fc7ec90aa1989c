// The real program run by root on another user's files: every file it
// replaces by a rename (KOVYUF.DIR by PACK, a data file by CI /R, a disc
// image by its save) keeps the owner, the group and the mode of the file it
// replaces (the write bits stay the read-only attribute), and the owner can
// go on using them. Run by that user, a replacement whose group it may not
// keep still succeeds.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faults/fault_support.h"
#include "platform/media/compressed_images.h"

namespace kov::faults {
namespace {

constexpr uid_t user = 1234;
constexpr gid_t group = 1234;

struct owner_and_mode {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const owner_and_mode&) const = default;
};
void PrintTo(const owner_and_mode& o, std::ostream* os) {
    *os << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

owner_and_mode owner_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

void give(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The real program as `uid`:`gid` (no supplementary groups).
run_result run_kov_as(const testing::test_machine& m, uid_t uid, gid_t gid, const std::vector<std::string>& args) {
    const fs::path io = io_directory(m);
    ::chown(io.c_str(), uid, gid);
    testing::write_text_file(io / "stdin", "");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) { ::_exit(126); }
        exec_kov(m.root(), io, args, {});
    }
    run_result r;
    int status = 0;
    r.hung = wait_at_most_a_minute(pid, status);
    collect(r, status, io);
    return r;
}

class FaultOwnership : public ::testing::Test {
protected:
    // kov/ (the fixture's directory, one entry purged so that PACK has work)
    // and the disc images, all the user's: the directory file and data
    // files read-only to owner and group, the images read-write to the
    // owner and readable to the group.
    void SetUp() override {
        if (::geteuid() != 0) { GTEST_SKIP() << "needs root, to run as root on another user's files"; }
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
        fs::create_directories(m.path("discs"));
        write_bytes(m.path("discs/disc.imd.gz"),
                    disc_media::compress(disc_media::compression::gzip, read_bytes(m.path("disc.imd"))));
        fs::rename(m.path("disc.imd"), m.path("discs/disc.imd"));
        fs::rename(m.path("disc.img"), m.path("discs/disc.img"));
        ASSERT_NO_FATAL_FAILURE(give(m.path("discs"), user, group, 0755));
        purge_slot(m.path("kov/KOVYUF.DIR"), 2);
        ASSERT_NO_FATAL_FAILURE(give(m.root(), 0, 0, 0755));
        ASSERT_NO_FATAL_FAILURE(give(m.path("kov"), user, group, 0750));
        for (const auto& entry : fs::directory_iterator(m.path("kov"))) {
            ASSERT_NO_FATAL_FAILURE(give(entry.path(), user, group, 0440));
        }
        for (const char* image : {"discs/disc.imd", "discs/disc.img", "discs/disc.imd.gz"}) {
            ASSERT_NO_FATAL_FAILURE(give(m.path(image), user, group, 0640));
        }
        write_bytes(m.path("delta.bin"), tagged_bytes(7, 20));
        fs::create_directories(m.path("other"));
        tmp = m.root().string() + ".tmp";
        fs::create_directories(tmp);
        ASSERT_NO_FATAL_FAILURE(give(tmp, 0, 0, 01777));
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (!tmp.empty()) {
            ::unsetenv("TMPDIR");
            std::error_code ec;
            fs::remove_all(tmp, ec);
        }
    }

    testing::test_machine m;
    fs::path tmp;
};

TEST_F(FaultOwnership, ReplacedFilesKeepTheOwnerGroupAndModeOfTheUsersFiles) {
    const owner_and_mode read_only{user, group, 0440};
    const owner_and_mode image{user, group, 0640};
    struct step {
        std::vector<std::string> args;
        fs::path replaced;
        owner_and_mode kept;
    };
    const step steps[] = {
        {{"PACK", "kov", "/Q"}, "kov/KOVYUF.DIR", read_only},
        {{"CI", "alpha.bin", "kov", "/B", "/R", "/Q"}, "kov/ALPHABIN", read_only},
        {{"--drive", "A=discs/disc.imd", "D2Y", "other", "A:", "/Q"}, "discs/disc.imd", image},
        {{"--drive", "A=discs/disc.img", "D2Y", "other", "A:", "/Q"}, "discs/disc.img", image},
        {{"--drive", "A=discs/disc.imd.gz", "D2Y", "other", "A:", "/Q"}, "discs/disc.imd.gz", image},
    };
    ASSERT_EQ(run_kov(m, {"CI", "gamma.bin", "other", "/B", "/Q"}).code, 0);
    for (const step& s : steps) {
        SCOPED_TRACE(s.args[s.args.size() > 3 && s.args[0] == "--drive" ? 2 : 0] + " " + s.replaced.string());
        struct stat before {};
        ASSERT_EQ(::stat(m.path(s.replaced).c_str(), &before), 0);
        const run_result r = run_kov(m, s.args);
        ASSERT_EQ(r.code, 0) << r.err;
        struct stat after {};
        ASSERT_EQ(::stat(m.path(s.replaced).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "not replaced by a rename: the test shows nothing";
        EXPECT_EQ(owner_of(m.path(s.replaced)), s.kept);
    }
    // The user goes on: a check-in, a replacing one, a pack, a verify.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"CI", "delta.bin", "kov", "/B", "/Q"}, {"CI", "beta.bin", "kov", "/B", "/R", "/Q"},
          {"PACK", "kov", "/Q"}, {"VERIFY", "kov"}, {"--drive", "A=discs/disc.imd.gz", "D2Y", "kov", "A:", "/Q"}}) {
        SCOPED_TRACE(args[0]);
        const run_result r = run_kov_as(m, user, group, args);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
    ASSERT_TRUE(entries.has_value());
    std::string names;
    for (const listed_file& entry : *entries) { names += dos_base_name(entry.name) + " "; }
    EXPECT_EQ(names, "ALPHABIN BETABIN DELTABIN ");
    EXPECT_EQ(read_bytes(m.path("kov/BETABIN")), read_bytes(m.path("beta.bin")));
}

// Not root: the group of a replaced file that the user is not in cannot be
// kept, and the replacement goes on with the user's own.
TEST_F(FaultOwnership, AUserReplacesAFileWhoseGroupItMayNotKeep) {
    ASSERT_NO_FATAL_FAILURE(give(m.path("kov/ALPHABIN"), user, 0, 0440));
    const run_result r = run_kov_as(m, user, group, {"CI", "alpha.bin", "kov", "/B", "/R", "/Q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(owner_of(m.path("kov/ALPHABIN")), (owner_and_mode{user, group, 0440}));
    EXPECT_EQ(read_bytes(m.path("kov/ALPHABIN")), read_bytes(m.path("alpha.bin")));
}

}  // namespace
}  // namespace kov::faults
