// A disc image named through a link: the save changes the image the link
// leads to and leaves every link as it was (a symbolic link stays a link, a
// hard-linked image keeps its one inode, so each name sees the new disc).
#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace kov::faults {
namespace {

class FaultLinkedImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(build_fixture(m));
        ASSERT_NO_FATAL_FAILURE(build_second_directory(m));
        // The same disc as a flat image, whose changes go to an unnamed copy.
        ASSERT_NO_FATAL_FAILURE(make_disc_of(m, "disc.img", "kov"));
    }
    // The live entries of the disc at `name`, read back by the program.
    std::size_t files_on(const std::string& name) {
        fs::remove_all(m.path("back"));
        fs::create_directories(m.path("back"));
        const run_result r = run_kov(m, {"--drive", "A=" + name, "Y2D", "A:", "back", "/Q"});
        EXPECT_EQ(r.code, 0) << r.err;
        const auto entries = live_entries(m.path("back/KOVYUF.DIR"));
        return entries ? entries->size() : 0;
    }
    // What a save left beside the images (its work files are hidden ones).
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const fs::path& dir : {m.root(), m.path("discs")}) {
            for (const auto& item : fs::directory_iterator(dir)) {
                const std::string name = item.path().filename().string();
                if (name.front() == '.') { names.push_back(name); }
            }
        }
        return names;
    }
    testing::test_machine m;
};

struct link_case {
    const char* name;
    const char* image;   // the real image, below the test root
    const char* named;   // the name the run is given
    bool symbolic;       // named is a symbolic link to image, else a hard link
};

TEST_F(FaultLinkedImage, SaveThroughALinkChangesTheImageAndKeepsTheLink) {
    const link_case cases[] = {
        {"symbolic link beside it", "discs/disc.imd", "discs/link.imd", true},
        {"symbolic link from elsewhere", "discs/disc.imd", "elsewhere.imd", true},
        {"hard link", "discs/disc.imd", "discs/twin.imd", false},
        {"hard link in another directory", "discs/disc.imd", "twin.imd", false},
        {"flat, symbolic link from elsewhere", "discs/disc.img", "elsewhere.img", true},
        {"flat, hard link", "discs/disc.img", "discs/twin.img", false},
        {"flat, hard link in another directory", "discs/disc.img", "twin.img", false},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto old_image = read_bytes(m.path(fs::path(c.image).filename()));
        fs::remove_all(m.path("discs"));
        fs::remove(m.path(c.named));
        write_bytes(m.path(c.image), old_image);
        if (c.symbolic) {
            fs::create_symlink(fs::relative(m.path(c.image), m.path(c.named).parent_path()), m.path(c.named));
        } else {
            fs::create_hard_link(m.path(c.image), m.path(c.named));
        }
        const auto links = fs::hard_link_count(m.path(c.image));
        const run_result r = run_kov(m, {"--drive", std::string("A=") + c.named, "D2Y", "one", "A:", "/Q"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(fs::is_symlink(m.path(c.named)), c.symbolic);
        EXPECT_EQ(fs::hard_link_count(m.path(c.image)), links);
        EXPECT_TRUE(fs::equivalent(m.path(c.image), m.path(c.named)));
        EXPECT_NE(read_bytes(m.path(c.image)), old_image);
        EXPECT_EQ(files_on(c.image), 1u);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        fs::remove(m.path(c.named));
    }
}

TEST_F(FaultLinkedImage, NewDiscThroughALinkIsMadeWhereTheLinkLeads) {
    // A flat image and an IMD, each made by Initialise through a link to a
    // file that does not exist yet.
    for (const char* image : {"discs/new.img", "discs/new.imd"}) {
        SCOPED_TRACE(image);
        fs::remove_all(m.path("discs"));
        fs::create_directories(m.path("discs"));
        fs::remove(m.path("link"));
        fs::create_symlink(fs::path("discs") / fs::path(image).filename(), m.path("link"));
        run_options enter;
        enter.input = "\n";
        const run_result made = run_kov(m, {"--drive", "A=link", "INIT", "A", "/3", "/Q"}, enter);
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_TRUE(fs::is_symlink(m.path("link")));
        ASSERT_TRUE(fs::is_regular_file(m.path(image)));
        const run_result r = run_kov(m, {"--drive", "A=link", "D2Y", "one", "A:", "/Q"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(files_on(image), 1u);
    }
}

}  // namespace
}  // namespace kov::faults
