// The copies' cores ask through the answers of their requests: an answer
// that leaves ends the run as left, one refused ends it as failed, and
// either way nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/copies.h"
#include "copy/copy_fixtures.h"
#include "platform/machine.h"
#include "platform/screen/console.h"
#include "support/test_machine.h"
#include "ui/output_record.h"

namespace kov::testing {
namespace {

namespace fs = std::filesystem;

// Callbacks stand in for the user here: a test hands a copy a lambda, then checks the end
// returned, the captured text and the bytes left on the host. SetUp puts a one-sector ONE in src
// and a two-sector ONE with other contents on the disc in drive A, so that what a copy wrote can
// be told from what was there before. A copy onto a disc is followed by machine_end_operation
// before its image is read back.
class CopyAnswers : public directory_copy_test {
protected:
    void SetUp() override {
        // The base makes src and dst and gives C: its free space; the files below go into src.
        directory_copy_test::SetUp();
        kov_dir_file source;
        source.add("ONE", 0xE971, 1);
        write_bytes(m.path("src") / "ONE", pattern(256, 7));
        source.save(m.path("src"));
        yuf_disc disc;
        disc.add_file("ONE", 0xE971, 2, 1);
        disc.save(m.path("disc.img"));
        m.map('A', "disc.img");
        disc_bytes = read_bytes(m.path("disc.img"));
        output.batch = true;  // after the drives are mapped, which starts the machine afresh
        console_set_screen(false);
    }
    std::vector<std::uint8_t> disc_bytes;
};

TEST_F(CopyAnswers, AnAnswerNotGivenEndsTheRunWithNothingWritten) {
    struct answer_case {
        copy_answer answer;
        operation_end end;
    };
    for (const answer_case& c : {answer_case{copy_answer::left, operation_end::left},
                                 answer_case{copy_answer::refused, operation_end::failed}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        int asked = 0;
        const directory_answer destination = [&](std::string& directory) {
            ++asked;
            EXPECT_EQ(directory, "dst\\");  // asked over the request's own
            return c.answer;
        };
        output_capture capture;
        EXPECT_EQ(copy_yuf_to_kov({0, 'A', "dst\\", output, destination}), c.end);
        EXPECT_EQ(copy_kov_to_kov({"src\\", "dst\\", output, destination, {}}), c.end);
        // One call from each of the two copies, so an answer other than given is not asked for a
        // second time.
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(fs::exists(m.path("dst/KOVYUF.DIR")));
        EXPECT_FALSE(fs::exists(m.path("dst/ONE")));

        int discs = 0;
        const disc_answer disc = [&](int&, char&) {
            ++discs;
            return c.answer;
        };
        EXPECT_EQ(copy_kov_to_yuf({"src\\", 0, 'A', output, disc}), c.end);
        // The image is compared only once the operation has ended, so that a write made as late as
        // that would show too.
        machine_end_operation();
        EXPECT_EQ(discs, 1);
        EXPECT_EQ(read_bytes(m.path("disc.img")), disc_bytes);
        EXPECT_EQ(capture.out(), "");  // the run stopped before its first line
    }
}

TEST_F(CopyAnswers, TheDiscAnsweredIsTheOneWritten) {
    // The request below still names drive A, whose image is gone from its mapped path, so only the
    // answer can lead to a disc.
    fs::rename(m.path("disc.img"), m.path("other.img"));
    m.map('B', "other.img");
    output.batch = true;
    const disc_answer disc = [](int& drive, char& letter) {
        // Number and letter name the same drive (0 with A, 1 with B) and have to be changed
        // together.
        drive = 1;
        letter = 'B';
        return copy_answer::given;
    };
    output_capture capture;
    EXPECT_EQ(copy_kov_to_yuf({"src\\", 0, 'A', output, disc}), operation_end::done) << capture.err();
    machine_end_operation();
    const std::vector<std::uint8_t> image = read_bytes(m.path("other.img"));
    // The image came with a two-sector ONE of seed 1. A single entry holding one sector of seed 7
    // shows that the old contents were replaced, not added to.
    ASSERT_EQ(disc_entries(image).size(), 1u);
    EXPECT_EQ(disc_file(image, disc_entries(image)[0]), pattern(256, 7));
}

TEST_F(CopyAnswers, TheSourceIsTriedOnceMoreAfterTheUserSawToIt) {
    fs::remove(m.path("src/KOVYUF.DIR"));
    int pauses = 0;
    kov_copy_request request{"src\\", "dst\\", output, {}, [&] { ++pauses; }};
    output_capture capture;
    EXPECT_EQ(copy_kov_to_kov(request), operation_end::failed);
    EXPECT_EQ(pauses, 1);
    // One line for each try, with the single pause between them: a second failure is not followed
    // by another pause.
    EXPECT_EQ(capture.err(), "Cannot open src\\KOVYUF.DIR.\nCannot open src\\KOVYUF.DIR.\n") << capture.out();

    // The pause puts the directory file back: the second try opens it.
    kov_dir_file source;
    // The data file ONE stayed in src all along; only the directory file has to come back.
    source.add("ONE", 0xE971, 1);
    request.see_to_the_source = [&] {
        ++pauses;
        source.save(m.path("src"));
    };
    EXPECT_EQ(copy_kov_to_kov(request), operation_end::done);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(read_bytes(m.path("dst/ONE")), pattern(256, 7));

    // Without the answer there is no second try.
    fs::remove(m.path("src/KOVYUF.DIR"));
    request.see_to_the_source = {};
    EXPECT_EQ(copy_kov_to_kov(request), operation_end::failed);
    // The count runs on through all three copies: 1, then 2, and still 2 with the callback empty.
    EXPECT_EQ(pauses, 2);
}

}  // namespace
}  // namespace kov::testing
