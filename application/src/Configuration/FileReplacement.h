// Configuration: the platform's file operations behind the XML settings store. A file is
// replaced as a whole or not at all: what a crash leaves is the old or the new contents.
#pragma once

#include <string>
#include <string_view>

namespace Configuration {

/// Creates every missing folder of the path, each readable by the user alone; false with a
/// reason when one cannot be made.
bool createPrivateFolders(const std::string& path, std::string& reason);

/// Writes the data into a new file beside the target, pushes it to the storage, renames it
/// over the target and pushes the folder too. The target keeps its old contents on every
/// failure; false with a reason.
bool replaceFile(const std::string& path, std::string_view data, std::string& reason);

/// Renames a file to another name in its folder, replacing what has that name.
bool renameFile(const std::string& from, const std::string& to, std::string& reason);

} // namespace Configuration
