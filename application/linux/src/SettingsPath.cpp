/*
 * Turns a registry-style key path into the path of an XML settings file and builds the store on
 * it. The root name picks the base folder, and the remaining levels become subfolders. createStore
 * hands the resulting name and the read-only flag to StoreXMLFile, even when the name is empty.
 */
#include "application/linux/src/SettingsPath.h"

#include "application/linux/src/SystemInfo.h"
#include "application/src/Configuration/StoreXMLFile.h"


#include <cstdlib>
#include <strings.h>
#include <vector>

namespace Linux {

namespace {
    std::string userConfigFolder()
    {
        // Relative values are to be ignored.
        if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
            return config;
        const std::string home = userHomeFolder();
        return home.empty() ? std::string() : home + "/.config";
    }
}

std::string settingsFileOfKey(const std::string& keyPath, bool& readOnly)
{
    // Set before the first return, so a rejected path also reports read-only.
    readOnly = true;
    const auto separator = keyPath.find_first_of("\\/");
    if (separator == std::string::npos)
        return {};
    const std::string root = keyPath.substr(0, separator);
    const bool user = root == "HKCU" || root == "HKEY_CURRENT_USER";
    const bool machine = root == "HKLM" || root == "HKEY_LOCAL_MACHINE";
    if (!user && !machine)
        return {};

    std::vector<std::string> levels;
    std::string level;
    // The added separator closes the last level, so it needs no code after the loop. Empty levels
    // from doubled or trailing separators are dropped.
    for (const char c : keyPath.substr(separator + 1) + "\\") {
        if (c != '\\' && c != '/') {
            level += c;
            continue;
        }
        if (level == "." || level == "..")
            return {};
        if (!level.empty())
            levels.push_back(level);
        level.clear();
    }
    // A save deletes what the tree lacks: never below three levels.
    readOnly = machine || levels.size() < 3;
    // Levels were counted before this removal: "HKCU\Software\Maker\Product" has three and is
    // writable, "HKCU\Software\Maker" has two and is not.
    if (!levels.empty() && strcasecmp(levels.front().c_str(), "Software") == 0)
        levels.erase(levels.begin());
    if (levels.empty())
        return {};

    std::string folder = user ? userConfigFolder() : std::string("/etc/xdg");
    if (folder.empty())
        return {};
    for (const auto& name : levels)
        folder += "/" + name;
    return folder + "/settings.xml";
}

} // namespace Linux

std::unique_ptr<Configuration::Store> Configuration::createStore(const std::string& path)
{
    bool readOnly = true;
    std::string fileName = Linux::settingsFileOfKey(path, readOnly);
    return std::make_unique<StoreXMLFile>(std::move(fileName), readOnly);
}
