// Utils::shellOpen: xdg-open for documents, folders and addresses, a direct start for a
// program. Each child is reaped by a thread of its own, so that nothing waits for it.
#include "foundation/src/Utils/ShellOpen.h"

#include "foundation/linux/src/SpawnSetup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t index = 0; index < prefix.size(); ++index) {
        char c = text[index];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[index])
            return false;
    }
    return true;
}

std::string currentFolder()
{
    std::string folder(4096, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr)
        return {};
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// An absolute path, so that a name that begins with '-' cannot read as an option.
std::string absolutePath(const std::string& file, const std::string& workingDirectory)
{
    if (file.front() == '/')
        return file;
    std::string base = workingDirectory;
    if (base.empty() || base.front() != '/') {
        const std::string current = currentFolder();
        if (current.empty())
            return {};
        base = base.empty() ? current : current + "/" + base;
    }
    return base + "/" + file;
}

// A program: an executable regular file that begins like one. Documents on file systems
// that mark every file executable (FAT, NTFS) must still go to their handler.
bool isProgram(const std::string& path, const struct stat& status)
{
    if (!S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return false;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    char head[4] = {};
    const ssize_t got = ::read(descriptor, head, sizeof head);
    ::close(descriptor);
    return (got == 4
               && std::memcmp(head,
                      "\x7F"
                      "ELF",
                      4)
                   == 0)
        || (got >= 2 && head[0] == '#' && head[1] == '!');
}

// Whether answers may still be given, guarded by its lock. Made once and never destroyed: a
// reaping thread may look at it at any point of the program's end.
struct Answers {
    std::mutex FLock;
    bool FEnded = false;
};

Answers& answers()
{
    static Answers* const shared = new Answers;
    return *shared;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, bool search, const std::function<void(bool)>& ended = {})
{
    Utils::Linux::SpawnSetup setup(false);
    if (!workingDirectory.empty())
        setup.changeDirectory(workingDirectory);
    int pid = 0;
    if (setup.spawn(program, arguments, search, pid) != 0)
        return false;
    const auto reap = [pid, ended] {
        int status = 0;
        pid_t done = -1;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
        if (!ended)
            return;
        Answers& shared = answers();
        std::lock_guard lock(shared.FLock);
        if (!shared.FEnded)
            ended(done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // No thread for it: wait here rather than leave a zombie behind.
        reap();
    }
    return true;
}
} // namespace

void Utils::endShellOpenAnswers()
{
    Answers& shared = answers();
    std::lock_guard lock(shared.FLock);
    shared.FEnded = true;
}

// Only these addresses go to the desktop as addresses; other schemes (file:, smb:, a
// handler of some application...) could start anything.
bool Utils::isOpenableAddress(const std::string& text)
{
    return startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://")
        || startsWithNoCase(text, "mailto:");
}

bool Utils::openAddress(const std::string& address)
{
    return isOpenableAddress(address) && startDetached("xdg-open", { address }, {}, true);
}

bool Utils::shellOpen(const std::string& file, const std::string& workingDirectory)
{
    return shellOpen(file, workingDirectory, {});
}

bool Utils::shellOpen(
    const std::string& file, const std::string& workingDirectory, const std::function<void(bool opened)>& ended)
{
    if (file.empty())
        return false;
    if (Utils::isOpenableAddress(file))
        return startDetached("xdg-open", { file }, workingDirectory, true, ended);

    const std::string path = absolutePath(file, workingDirectory);
    struct stat status;
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return false;
    if (isProgram(path, status))
        return startDetached(path, {}, workingDirectory, false);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return false;
    return startDetached("xdg-open", { path }, workingDirectory, true, ended);
}
