// The real program killed (SIGKILL) before each of its file-changing system
// calls in turn: the source stays intact, a disc image is either the old or
// the new one, and KOVYUF.DIR is always the old or the new file.
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultKill : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_fixture(m)); }
    // The number of file-changing calls of a whole run; -1 when the calls
    // cannot be traced here.
    int count_calls(const std::vector<std::string>& args) {
        const traced_run full = run_kov_until(m, args, 0);
        if (!full.traced || full.changing_calls == 0) { return -1; }
        EXPECT_EQ(full.result.code, 0) << full.result.err;
        EXPECT_FALSE(full.killed);
        return full.changing_calls;
    }
    testing::test_machine m;
};

TEST_F(FaultKill, DiscCopyKilledLeavesTheOldOrTheNewImage) {
    fs::create_directories(m.path("one"));
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "gamma.bin", "one", "/B", "/Q"}), 0) << capture.err();
    }
    // The same disc as a flat image, which a change copies to an unnamed file.
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
    for (const std::string image : {"disc.imd", "disc.img"}) {
        SCOPED_TRACE(image);
        const std::vector<std::string> copy = {"--drive", "A=" + image, "D2Y", "one", "A:", "/Q"};
        const std::vector<std::string> read_back = {"--drive", "A=" + image, "Y2D", "A:", "back", "/Q"};
        const auto old_image = read_bytes(m.path(image));
        const tree source = snapshot(m.path("one"));
        const tree old_files = snapshot(m.path("kov"));

        const int calls = count_calls(copy);
        if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
        int old_seen = 0;
        int new_seen = 0;
        for (const int k : kill_points(calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
            write_bytes(m.path(image), old_image);
            fs::remove_all(m.path("back"));
            fs::create_directories(m.path("back"));
            const traced_run t = run_kov_until(m, copy, k);
            ASSERT_TRUE(t.killed);
            EXPECT_EQ(snapshot(m.path("one")), source);
            // Whatever the image is now, it reads back as one of the two discs.
            const run_result r = run_kov(m, read_back);
            ASSERT_EQ(r.code, 0) << r.err;
            if (read_bytes(m.path(image)) == old_image) {
                ++old_seen;
                expect_consistent(m.path("back"), old_files);
                EXPECT_EQ(live_entries(m.path("back/KOVYUF.DIR"))->size(), 3u);
            } else {
                ++new_seen;
                expect_consistent(m.path("back"), source);
                EXPECT_EQ(live_entries(m.path("back/KOVYUF.DIR"))->size(), 1u);
            }
        }
        EXPECT_GT(old_seen, 0);
        std::printf("[ figures  ] %s: %d file-changing calls; kills left the old image %d times, the new one %d times\n",
                    image.c_str(), calls, old_seen, new_seen);
    }
}

// The same copy given the image through a link: a symbolic link (the save
// lands beside the real image) or a second hard link (the new disc is
// written into the one inode). A kill leaves the links as they were and,
// once the disc is next used, the old disc or the new one, whole.
TEST_F(FaultKill, DiscCopyThroughALinkKilledLeavesTheOldOrTheNewImage) {
    fs::create_directories(m.path("one"));
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "CI", "gamma.bin", "one", "/B", "/Q"}), 0) << capture.err();
    }
    fs::create_directories(m.path("discs"));
    fs::rename(m.path("disc.imd"), m.path("discs/disc.imd"));
    const auto old_image = read_bytes(m.path("discs/disc.imd"));
    const tree source = snapshot(m.path("one"));
    const tree old_files = snapshot(m.path("kov"));
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        const auto make_link = [&] {
            fs::remove(m.path("link.imd"));
            write_bytes(m.path("discs/disc.imd"), old_image);
            if (symbolic) {
                fs::create_symlink("discs/disc.imd", m.path("link.imd"));
            } else {
                fs::create_hard_link(m.path("discs/disc.imd"), m.path("link.imd"));
            }
        };
        const std::vector<std::string> copy = {"--drive", "A=link.imd", "D2Y", "one", "A:", "/Q"};
        make_link();
        const int calls = count_calls(copy);
        if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
        int old_seen = 0;
        int completed_later = 0;
        for (const int k : kill_points(calls, calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
            make_link();
            ASSERT_TRUE(run_kov_until(m, copy, k).killed);
            EXPECT_EQ(fs::is_symlink(m.path("link.imd")), symbolic);
            EXPECT_TRUE(fs::equivalent(m.path("link.imd"), m.path("discs/disc.imd")));
            const auto right_after = read_bytes(m.path("discs/disc.imd"));
            // Read back under the name the copy was given (a half-done write
            // into a hard-linked image is completed from beside that name).
            fs::remove_all(m.path("back"));
            fs::create_directories(m.path("back"));
            const run_result r = run_kov(m, {"--drive", "A=link.imd", "Y2D", "A:", "back", "/Q"});
            ASSERT_EQ(r.code, 0) << r.err;
            const auto now = read_bytes(m.path("discs/disc.imd"));
            if (now != right_after) { ++completed_later; }
            if (now == old_image) {
                ++old_seen;
                expect_consistent(m.path("back"), old_files);
            } else {
                expect_consistent(m.path("back"), source);
                EXPECT_EQ(live_entries(m.path("back/KOVYUF.DIR"))->size(), 1u);
            }
            EXPECT_EQ(fs::hard_link_count(m.path("discs/disc.imd")), symbolic ? 1u : 2u);
            for (const fs::path& dir : {m.root(), m.path("discs")}) {
                for (const auto& item : fs::directory_iterator(dir)) {
                    const std::string name = item.path().filename().string();
                    EXPECT_EQ(name.find(".kov-save-"), std::string::npos) << name << " left after the disc was used again";
                }
            }
        }
        EXPECT_GT(old_seen, 0);
        std::printf("[ figures  ] %s: %d file-changing calls, old image left %d times, "
                    "completed by the next use %d times\n",
                    symbolic ? "symbolic link" : "hard link", calls, old_seen, completed_later);
    }
}

// Y2D from the disc into a new directory, killed at call k.
traced_run kill_disc_to_directory(testing::test_machine& m, int k) {
    fs::remove_all(m.path("dst"));
    fs::create_directories(m.path("dst"));
    return run_kov_until(m, {"--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"}, k);
}

TEST_F(FaultKill, CopyFromADiscKilledLeavesTheDiscAndOnlyCompleteListedFiles) {
    const auto image = read_bytes(m.path("disc.imd"));
    const tree files = snapshot(m.path("kov"));
    const traced_run full = kill_disc_to_directory(m, 0);
    if (!full.traced || full.changing_calls == 0) { GTEST_SKIP() << "ptrace is not available"; }
    EXPECT_EQ(full.result.code, 0) << full.result.err;
    const int calls = full.changing_calls;
    ASSERT_EQ(live_entries(m.path("dst/KOVYUF.DIR"))->size(), 3u);
    for (const int k : kill_points(calls)) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
        ASSERT_TRUE(kill_disc_to_directory(m, k).killed);
        EXPECT_EQ(read_bytes(m.path("disc.imd")), image);
        const auto entries = live_entries(m.path("dst/KOVYUF.DIR"));
        if (!entries) { continue; }  // a half-made directory file: the next test
        for (const listed_file& entry : *entries) {
            const std::string name = dos_base_name(entry.name);
            EXPECT_EQ(read_bytes(m.path("dst") / name), files.at(name).bytes) << name;
        }
    }
}

TEST_F(FaultKill, CopyKilledWhileMakingTheDirectoryFileLeavesNoHalfMadeOne) {
    // A new KOVYUF.DIR is made under a work name and renamed into place when
    // complete: a copy killed at any point leaves either no KOVYUF.DIR or a
    // whole one, and the directory takes the copy again.
    const int calls = kill_disc_to_directory(m, 0).changing_calls;
    for (const int k : kill_points(calls)) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
        ASSERT_TRUE(kill_disc_to_directory(m, k).killed);
        if (!fs::exists(m.path("dst/KOVYUF.DIR"))) { continue; }
        EXPECT_TRUE(live_entries(m.path("dst/KOVYUF.DIR")).has_value()) << "KOVYUF.DIR left unusable";
        // The directory takes the copy again.
        const run_result again = run_kov(m, {"--drive", "A=disc.imd", "Y2D", "A:", "dst", "/Q"});
        EXPECT_EQ(again.code, 0) << again.err;
    }
}

TEST_F(FaultKill, PackKilledLeavesTheOldOrThePackedDirectoryFile) {
    purge_slot(m.path("kov/KOVYUF.DIR"), 1);
    fs::remove(m.path("kov/BETABIN"));
    const tree before = snapshot(m.path("kov"));
    const saved_copy saved(m, m.path("kov"));

    const std::vector<std::string> pack = {"PACK", "kov", "/Q"};
    const int calls = count_calls(pack);
    if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
    const auto packed = read_bytes(m.path("kov/KOVYUF.DIR"));
    ASSERT_NE(packed, before.at("KOVYUF.DIR").bytes);
    ASSERT_EQ(live_entries(m.path("kov/KOVYUF.DIR"))->size(), 2u);

    for (const int k : kill_points(calls, calls)) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
        saved.put_back(m.path("kov"));
        const traced_run t = run_kov_until(m, pack, k);
        ASSERT_TRUE(t.killed);
        const fs::path dir_file = m.path("kov/KOVYUF.DIR");
        ASSERT_TRUE(fs::exists(dir_file)) << "no KOVYUF.DIR after the kill";
        const auto now = read_bytes(dir_file);
        EXPECT_TRUE(now == before.at("KOVYUF.DIR").bytes || now == packed) << "KOVYUF.DIR is neither file";
        for (const char* data : {"ALPHABIN", "GAMMABIN"}) {
            EXPECT_EQ(read_bytes(m.path("kov") / data), before.at(data).bytes) << data;
        }
        // The directory stays usable: packing again gives the packed file.
        const run_result again = run_kov(m, pack);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(read_bytes(dir_file), packed);
    }
    std::printf("[ figures  ] %d file-changing calls of the pack, each one a kill point\n", calls);
}

// kov with the disc copied into it once more: the copies have generated
// names for slots 3 to 5. The first three entries are purged and their files
// gone, so a pack renames the others back to their plain names. `expected`:
// the data under those names.
void make_generated_names(testing::test_machine& m, tree& expected) {
    {
        output_capture capture;
        ASSERT_EQ(run_command_line({"kov", "Y2D", "A:", "kov", "/Q"}), 0) << capture.err();
    }
    ASSERT_TRUE(fs::exists(m.path("kov/ALPHABIN._03")));
    for (const char* name : {"ALPHABIN", "BETABIN", "GAMMABIN"}) {
        expected[name] = {read_bytes(m.path("kov") / name), {}};
        fs::remove(m.path("kov") / name);
    }
    for (std::uint32_t slot = 0; slot < 3; ++slot) { purge_slot(m.path("kov/KOVYUF.DIR"), slot); }
}

// Files a stopped pack leaves until a later run finishes it or removes them.
bool pack_leftovers(const testing::test_machine& m) {
    return fs::exists(m.path("kov/KOVYUF.NEW")) || fs::exists(m.path("kov/KOVYUF.REN")) ||
           fs::exists(m.path("kov/KOVYUF.RN$"));
}

TEST_F(FaultKill, PackKilledWhileRenamingFilesBackKeepsEveryEntry) {
    tree expected;
    ASSERT_NO_FATAL_FAILURE(make_generated_names(m, expected));
    const saved_copy saved(m, m.path("kov"));

    const std::vector<std::string> pack = {"PACK", "kov", "/Q"};
    const int calls = count_calls(pack);
    if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
    expect_consistent(m.path("kov"), expected);
    int lost = 0;
    for (const int k : kill_points(calls, calls)) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
        saved.put_back(m.path("kov"));
        ASSERT_TRUE(run_kov_until(m, pack, k).killed);
        const run_result again = run_kov(m, pack);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.err, "");
        expect_consistent(m.path("kov"), expected);
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entries->size(), 3u);
        if (entries->size() != 3u) { ++lost; }
        EXPECT_FALSE(pack_leftovers(m));
    }
    std::printf("[ figures  ] %d file-changing calls of the pack, each one a kill point; %d reruns lost entries\n",
                calls, lost);
}

TEST_F(FaultKill, PackKilledIsFinishedByTheNextCheckIn) {
    // A check-in after the stopped pack finishes it (or removes what it left
    // before it had decided anything) and only then adds its entry: the
    // directory lists all four, each file under the name its entry gives,
    // and a pack after that loses none.
    tree expected;
    ASSERT_NO_FATAL_FAILURE(make_generated_names(m, expected));
    write_bytes(m.path("delta.bin"), tagged_bytes(7, 8));
    expected["DELTABIN"] = {tagged_bytes(7, 8), {}};
    const saved_copy saved(m, m.path("kov"));

    const std::vector<std::string> pack = {"PACK", "kov", "/Q"};
    const int calls = count_calls(pack);
    if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
    int finished = 0;
    for (const int k : kill_points(calls, calls)) {
        SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
        saved.put_back(m.path("kov"));
        ASSERT_TRUE(run_kov_until(m, pack, k).killed);
        const run_result check_in = run_kov(m, {"CI", "delta.bin", "kov", "/B", "/Q"});
        EXPECT_EQ(check_in.code, 0) << check_in.err;
        EXPECT_EQ(check_in.err, "");
        EXPECT_FALSE(pack_leftovers(m));
        const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 4u);
        EXPECT_EQ(entries->back().name, "DELTABIN  ");
        if (fs::exists(m.path("kov/ALPHABIN"))) { ++finished; }
        // Every entry finds its file under the name the directory gives.
        const run_result verify = run_kov(m, {"VERIFY", "kov"});
        EXPECT_EQ(verify.code, 0) << verify.err;
        EXPECT_EQ(verify.out.find("MISSING"), std::string::npos) << verify.out;
        EXPECT_EQ(verify.out.find("SIZE 0"), std::string::npos) << verify.out;
        const run_result again = run_kov(m, pack);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.err, "");
        expect_consistent(m.path("kov"), expected);
    }
    // Kills before the pack is decided leave the files under their old names.
    EXPECT_GT(finished, 0);
    EXPECT_LT(finished, calls);
    std::printf("[ figures  ] %d kill points; the check-in finished the pack after %d of them\n", calls, finished);
}

TEST_F(FaultKill, CheckOutKilledKeepsTheFileInTheDirectoryOrOutside) {
    // Into another directory (a copy, then the purge and the delete), and in
    // its own directory (a rename and the purge).
    struct kill_case { std::vector<std::string> args; std::string exported; };
    const std::vector<kill_case> cases = {
        {{"CO", "kov", "BETABIN", "out", "/N", "/Q"}, "out/BETABINB"},
        {{"CO", "kov", "BETABIN", "/Q"}, "kov/BETABINB"},
    };
    const auto data = read_bytes(m.path("kov/BETABIN"));
    const saved_copy saved(m, m.path("kov"));
    for (const kill_case& c : cases) {
        SCOPED_TRACE(c.exported);
        saved.put_back(m.path("kov"));
        fs::remove_all(m.path("out"));
        fs::create_directories(m.path("out"));
        const int calls = count_calls(c.args);
        if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(read_bytes(m.path(c.exported)), data);
        ASSERT_FALSE(fs::exists(m.path("kov/BETABIN")));
        for (const int k : kill_points(calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
            saved.put_back(m.path("kov"));
            fs::remove_all(m.path("out"));
            fs::create_directories(m.path("out"));
            ASSERT_TRUE(run_kov_until(m, c.args, k).killed);
            const auto entries = live_entries(m.path("kov/KOVYUF.DIR"));
            ASSERT_TRUE(entries.has_value());
            const bool listed = std::any_of(entries->begin(), entries->end(),
                                            [](const listed_file& e) { return e.name == "BETABIN   "; });
            const bool inside =
                listed && fs::exists(m.path("kov/BETABIN")) && read_bytes(m.path("kov/BETABIN")) == data;
            const bool outside = fs::exists(m.path(c.exported)) && read_bytes(m.path(c.exported)) == data;
            EXPECT_TRUE(inside || outside) << "listed " << listed;
        }
    }
}

// A check-out that purges on a disc image, killed at each file-changing
// call: the image is the old disc (the file still listed, its bytes as
// before) or the new one (the entry purged), and once the entry is purged
// the exported file is there whole.
TEST_F(FaultKill, CheckOutFromADiscKilledKeepsTheFileOnTheDiscOrOutside) {
    ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
    const auto data = read_bytes(m.path("kov/BETABIN"));
    for (const std::string image : {"disc.img", "disc.imd"}) {
        SCOPED_TRACE(image);
        const std::vector<std::string> args = {"CO", image, "BETABIN", "out", "/Q"};
        const auto old_image = read_bytes(m.path(image));
        const auto reset = [&] {
            write_bytes(m.path(image), old_image);
            fs::remove_all(m.path("out"));
            fs::create_directories(m.path("out"));
        };
        reset();
        const int calls = count_calls(args);
        if (calls < 0) { GTEST_SKIP() << "ptrace is not available"; }
        ASSERT_EQ(read_bytes(m.path("out/BETABINB")), data);
        int old_seen = 0;
        int new_seen = 0;
        for (const int k : kill_points(calls)) {
            SCOPED_TRACE("killed at file-changing call " + std::to_string(k) + " of " + std::to_string(calls));
            reset();
            ASSERT_TRUE(run_kov_until(m, args, k).killed);
            const run_result listed = run_kov(m, {"YUFCAT", image});
            ASSERT_EQ(listed.code, 0) << listed.err;
            if (listed.out.find("BETABIN") != std::string::npos) {
                ++old_seen;
                EXPECT_EQ(read_bytes(m.path(image)), old_image);
            } else {
                ++new_seen;
                EXPECT_EQ(read_bytes(m.path("out/BETABINB")), data);
            }
        }
        EXPECT_GT(old_seen, 0);
        std::printf("[ figures  ] CO from %s: %d file-changing calls; kills left the old disc %d times, the new one "
                    "%d times\n", image.c_str(), calls, old_seen, new_seen);
    }
}

}  // namespace
}  // namespace kov::faults
