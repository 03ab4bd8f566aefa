// Application::HotkeyMatcher: the registered key sequences of the GUI controller and their
// progress. Every key press of the program goes through keyDown, which advances the records
// it matches and hands out the commands whose sequence it completed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Application {

class HotkeyMatcher {
public:
    /// Modifier bits, as the toolkit's wxMOD_ALT, wxMOD_CONTROL, wxMOD_SHIFT and wxMOD_META.
    enum EModifier : uint32_t {
        mdAlt = 1,
        mdControl = 2,
        mdShift = 4,
        mdMeta = 8,
    };

    struct Hotkey {
        uint32_t FModifiers = 0;
        std::string FCommand;
        /// Key codes to type one after another; letters as upper-case character codes.
        std::vector<int32_t> FKeys;
        /// Keys of FKeys matched so far.
        uint32_t FProgress = 0;
    };

    /// Replaces any record of the same command by a copy with no progress. A record without
    /// keys could never fire and is refused (false).
    bool registerHotkey(const Hotkey& hotkey);
    void unregisterHotkey(std::string_view command);

    bool empty() const { return FHotkeys.empty(); }
    const Hotkey* find(std::string_view command) const;

    /// One key press with the modifier mask held. Records are visited in name order; a record
    /// whose modifiers and next key match advances, and one that completes is reset and its
    /// command collected. A press that matches a record not at all leaves its progress alone,
    /// so keys typed between those of a sequence do not break it.
    std::vector<std::string> keyDown(uint32_t modifiers, int32_t keyCode);

private:
    std::map<std::string, Hotkey, std::less<>> FHotkeys;
};

} // namespace Application
