/*
 * Keeps one record per command and advances each independently, so a single key press can complete
 * several sequences at once.
 */
#include "application/src/Application/HotkeyMatcher.h"

#include "foundation/src/Log/LogMacros.h"

namespace Application {

bool HotkeyMatcher::registerHotkey(const Hotkey& hotkey)
{
    if (hotkey.FKeys.empty()) {
        LOG_WARNING_GLOBAL() << "Hotkey without keys refused: " << hotkey.FCommand;
        return false;
    }
    Hotkey copy = hotkey;
    // Progress carried in by the caller is dropped, so re-registering a command restarts a
    // half-typed sequence.
    copy.FProgress = 0;
    FHotkeys.insert_or_assign(copy.FCommand, std::move(copy));
    return true;
}

void HotkeyMatcher::unregisterHotkey(std::string_view command)
{
    if (const auto found = FHotkeys.find(command); found != FHotkeys.end())
        FHotkeys.erase(found);
}

// The pointer lasts until the command is unregistered; registering it again overwrites the record
// in place.
const HotkeyMatcher::Hotkey* HotkeyMatcher::find(std::string_view command) const
{
    const auto found = FHotkeys.find(command);
    return found == FHotkeys.end() ? nullptr : &found->second;
}

std::vector<std::string> HotkeyMatcher::keyDown(uint32_t modifiers, int32_t keyCode)
{
    std::vector<std::string> completed;
    for (auto& [command, hotkey] : FHotkeys) {
        if (modifiers != hotkey.FModifiers || hotkey.FProgress >= hotkey.FKeys.size()
            || keyCode != hotkey.FKeys[hotkey.FProgress])
            continue;
        // With keys {65, 66}, 65 moves progress to 1, another 65 changes nothing, and 66 completes
        // and resets to 0.
        if (++hotkey.FProgress == hotkey.FKeys.size()) {
            hotkey.FProgress = 0;
            completed.push_back(command);
        }
    }
    return completed;
}

} // namespace Application
