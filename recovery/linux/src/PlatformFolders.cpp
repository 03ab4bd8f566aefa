// KNApp on Linux: the system volume is the one mounted on "/"; the documents folder comes from
// the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs, as xdg-user-dirs writes it).
#include "recovery/src/KNApp/PlatformFolders.h"

#include "foundation/linux/src/InvokingUser.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <system_error>
#include <vector>

namespace {

std::string configHome(const std::string& home)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return config;
    return home + "/.config";
}

// The value of a line NAME="..." (with $HOME at its start replaced), or false when the line
// is not one such or its value is not an absolute path.
bool userDirValue(const std::string& line, const std::string& name, const std::string& home, std::string& value)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, name.size(), name) != 0)
        return false;
    at = line.find_first_not_of(" \t", at + name.size());
    if (at == std::string::npos || line[at] != '=')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"')
        return false;
    std::string text;
    bool closed = false;
    for (size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            text += line[++i];
            continue;
        }
        if (line[i] == '"') {
            closed = true;
            break;
        }
        text += line[i];
    }
    if (!closed)
        return false;
    if (text.compare(0, 5, "$HOME") == 0 && (text.size() == 5 || text[5] == '/'))
        text = home + text.substr(5);
    else if (text.empty() || text[0] != '/')
        return false;
    value = text;
    return true;
}

} // namespace

std::string KNApp::systemVolumePath() { return "/"; }

std::string KNApp::savingUserHome(const std::string& home)
{
    // pkexec gives root's HOME: a save folder there is one the user cannot open.
    const Utils::Linux::InvokingUser user;
    if (!user.known())
        return home;
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(user.uid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return home;
    // A user without a home gets none made by root.
    std::error_code error;
    if (!std::filesystem::is_directory(found->pw_dir, error))
        return home;
    return found->pw_dir;
}

bool KNApp::documentsFolder(const std::string& home, std::string& folder)
{
    if (home.empty() || home[0] != '/')
        return false;
    std::string documents = home;
    std::ifstream dirs(configHome(home) + "/user-dirs.dirs");
    for (std::string line; dirs && std::getline(dirs, line);) {
        std::string value;
        if (userDirValue(line, "XDG_DOCUMENTS_DIR", home, value))
            documents = value; // the last line of the name holds, as the shell would read it
    }
    while (documents.size() > 1 && documents.back() == '/')
        documents.pop_back();
    std::error_code error;
    if (!std::filesystem::is_directory(documents, error)) {
        std::vector<std::filesystem::path> missing;
        for (std::filesystem::path at = std::filesystem::path(documents).lexically_normal();
             !at.empty() && at != at.parent_path() && !std::filesystem::is_directory(at, error); at = at.parent_path())
            missing.push_back(at);
        std::filesystem::create_directories(documents, error);
        if (error || !std::filesystem::is_directory(documents, error))
            return false;
        // Made by root for another user, they are that user's, as the save folders are.
        const Utils::Linux::InvokingUser user;
        for (auto made = missing.rbegin(); made != missing.rend(); ++made)
            (void)user.handOver(AT_FDCWD, made->c_str(), true);
    }
    folder = documents;
    return true;
}

std::string KNApp::fallbackSaveDirectory(const std::string& home) { return home + "/Recovered"; }
