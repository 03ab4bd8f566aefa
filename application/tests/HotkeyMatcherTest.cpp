#include "application/src/Application/HotkeyMatcher.h"

#include <gtest/gtest.h>

using Application::HotkeyMatcher;

namespace {

// The toolkit's code of the Ctrl key itself (WXK_CONTROL).
constexpr int32_t ControlKey = 308;

HotkeyMatcher::Hotkey hotkey(const char* command, uint32_t modifiers, std::vector<int32_t> keys)
{
    HotkeyMatcher::Hotkey result;
    result.FCommand = command;
    result.FModifiers = modifiers;
    result.FKeys = std::move(keys);
    return result;
}

using Commands = std::vector<std::string>;

} // namespace

// Each row is one key press (modifiers, key) and the commands it completes.
TEST(HotkeyMatcherTest, SequencesFireInNameOrder)
{
    HotkeyMatcher matcher;
    EXPECT_TRUE(matcher.empty());
    ASSERT_TRUE(matcher.registerHotkey(hotkey("Options", HotkeyMatcher::mdControl, { 'O' })));
    ASSERT_TRUE(matcher.registerHotkey(hotkey("OptionsWithDebug", HotkeyMatcher::mdControl | HotkeyMatcher::mdAlt, { 'D' })));
    ASSERT_TRUE(matcher.registerHotkey(hotkey("Sequence", 0, { 'A', 'B' })));
    ASSERT_TRUE(matcher.registerHotkey(hotkey("Also", 0, { 'B' })));

    const struct {
        uint32_t FModifiers;
        int32_t FKey;
        Commands FFired;
    } presses[] = {
        { 0, 'O', {} }, // O without Ctrl passes through
        { HotkeyMatcher::mdControl, ControlKey, {} }, // the Ctrl key itself matches no letter
        { HotkeyMatcher::mdControl, 'O', { "Options" } },
        { HotkeyMatcher::mdControl, 'O', { "Options" } }, // and again: progress was reset
        { HotkeyMatcher::mdControl | HotkeyMatcher::mdShift, 'O', {} },
        { HotkeyMatcher::mdControl | HotkeyMatcher::mdAlt, 'D', { "OptionsWithDebug" } },
        { 0, 'A', {} },
        { 0, 'C', {} }, // C between A and B does not break the sequence
        { 0, 'B', { "Also", "Sequence" } }, // two records complete on one press, in name order
        { 0, 'A', {} },
        { 0, 'A', {} }, // a second A advances nothing further
        { 0, 'B', { "Also", "Sequence" } },
        { 0, 'B', { "Also" } },
    };
    int row = 0;
    for (const auto& press : presses) {
        EXPECT_EQ(matcher.keyDown(press.FModifiers, press.FKey), press.FFired) << "press " << row;
        ++row;
    }
}

TEST(HotkeyMatcherTest, ReRegisteringReplacesAndResets)
{
    HotkeyMatcher matcher;
    ASSERT_TRUE(matcher.registerHotkey(hotkey("Sequence", 0, { 'A', 'B', 'C' })));
    EXPECT_TRUE(matcher.keyDown(0, 'A').empty());
    EXPECT_TRUE(matcher.keyDown(0, 'B').empty());
    ASSERT_EQ(matcher.find("Sequence")->FProgress, 2u);

    HotkeyMatcher::Hotkey again = hotkey("Sequence", 0, { 'A', 'C' });
    again.FProgress = 1; // a caller's progress is not taken over
    ASSERT_TRUE(matcher.registerHotkey(again));
    EXPECT_EQ(matcher.find("Sequence")->FProgress, 0u);
    EXPECT_TRUE(matcher.keyDown(0, 'C').empty());
    EXPECT_TRUE(matcher.keyDown(0, 'A').empty());
    EXPECT_EQ(matcher.keyDown(0, 'C'), Commands { "Sequence" });

    matcher.unregisterHotkey("Sequence");
    matcher.unregisterHotkey("Unknown");
    EXPECT_TRUE(matcher.empty());
    EXPECT_TRUE(matcher.keyDown(0, 'A').empty());
}

TEST(HotkeyMatcherTest, ARecordWithoutKeysIsRefused)
{
    HotkeyMatcher matcher;
    EXPECT_FALSE(matcher.registerHotkey(hotkey("Nothing", HotkeyMatcher::mdControl, {})));
    EXPECT_TRUE(matcher.empty());
    EXPECT_TRUE(matcher.keyDown(HotkeyMatcher::mdControl, 0).empty());
}
