// Files: text operations on paths (separators, folder part, file name, extension) and the
// check of a single file name. Nothing here touches the file system.
#pragma once

#include <string>

namespace Files {

/// Path separator of this system. '\' counts as a separator only once normalizeSeparators
/// has turned it into '/', so that paths written Windows-style in configuration keep working.
constexpr char Separator = '/';

/// Turns every '\' into '/' and collapses every run of separators into one '/', a leading
/// "//" included ("\\server\share" becomes "/server/share").
void normalizeSeparators(std::string& path);
void normalizeSeparators(std::u16string& path);

/// The text after the last '.' of the whole path; empty when there is no '.'.
/// A '.' in a folder name counts too: "/dir.d/file" gives "d/file".
std::string extensionOf(const std::string& path);
std::u16string extensionOf(const std::u16string& path);

/// The text before the last '/'; empty when there is none.
std::string directoryOf(const std::string& path);
std::u16string directoryOf(const std::u16string& path);

/// The text after the last '/'; the whole path when there is none.
std::string fileNameOf(const std::string& path);
std::u16string fileNameOf(const std::u16string& path);

/// fileNameOf without the text from its last '.' on; the whole file name when it has no '.'.
std::string baseNameOf(const std::string& path);
std::u16string baseNameOf(const std::u16string& path);

/// False when the name is empty, starts with '.', has 260 or more UTF-16 units, or holds a
/// character below 32 or one of * , / : ; ? \ ; every other name is accepted ("<" and "|"
/// among them). A UTF-8 name is measured in the UTF-16 units it converts to; every byte of
/// it is checked, also after a byte that is not UTF-8 (such names exist on Linux).
bool isValidFileName(const std::string& name);
bool isValidFileName(const std::u16string& name);

} // namespace Files
