// The scripted keyboard that tests use in place of the terminal.
#include <gtest/gtest.h>

#include "platform/screen/keyboard.h"

namespace kov {
namespace {

TEST(KeysScript, GivesItsCodesThenEndOfInput) {
    key_script keys{fkey(5), typed("a\n"), shift_fkey(8)};
    EXPECT_TRUE(dos_key_available());
    const std::vector<int> expected = {0, 0x3F, 'a', 0x0D, 0, 0x5B};
    for (const int code : expected) { EXPECT_EQ(dos_read_key(), code); }
    EXPECT_TRUE(keys.used_up());
    EXPECT_FALSE(dos_key_available());
    EXPECT_EQ(dos_read_key(), key_end_of_input);
    EXPECT_EQ(dos_read_key(), key_end_of_input);
}

TEST(KeysScript, NestedScriptHidesTheOuterUntilItEnds) {
    key_script outer{'x'};
    {
        key_script inner{'y'};
        inner.add_text("z\n");
        inner.add({0, 0x42});
        EXPECT_EQ(dos_read_key(), 'y');
        EXPECT_EQ(dos_read_key(), 'z');
        EXPECT_EQ(dos_read_key(), key_enter);
        EXPECT_EQ(dos_read_key(), 0);
        EXPECT_EQ(dos_read_key(), 0x42);
        EXPECT_EQ(dos_read_key(), key_end_of_input);
    }
    EXPECT_EQ(dos_read_key(), 'x');
}

}  // namespace
}  // namespace kov
