// Utils::shellOpen: hands a document, folder or address to the desktop, or starts a program.
#pragma once

#include <functional>
#include <string>

namespace Utils {

/// Opens a document or folder with the desktop's handler (xdg-open), an http, https or
/// mailto address in the same way, or starts a program (an executable regular file) directly
/// without arguments. The working folder is the child's (none when empty); a relative path
/// is taken from it. Anything else (other address schemes, paths that do not exist) is
/// refused. Does not wait for the handler; true when it was started.
bool shellOpen(const std::string& file, const std::string& workingDirectory);
/// As above; when the desktop's opener was started, ended runs on the thread that reaps it
/// once it exits, with false when it found no program for the file or that program failed.
/// It does not run for a program started directly.
bool shellOpen(const std::string& file, const std::string& workingDirectory,
    const std::function<void(bool opened)>& ended);

/// For a program that ends: from now on no `ended` of shellOpen runs (an opener that exits
/// later is still reaped), and one that runs now is waited for. What an answer reaches (the
/// application object, the windows) may go once this returns.
void endShellOpenAnswers();

/// True for an http, https or mailto address (scheme in any case).
bool isOpenableAddress(const std::string& text);
/// Opens an http, https or mailto address as shellOpen does; anything else (a path, a
/// program, another scheme) is refused with false and nothing is started.
bool openAddress(const std::string& address);

} // namespace Utils
