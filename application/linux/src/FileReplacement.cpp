// The XML settings store's file operations on Linux: a new file beside the target, written,
// synced, renamed over the target, and the folder synced, so that a crash at any point
// leaves the old or the new file whole.
#include "application/src/Configuration/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// strerror_r here is the GNU form: it returns the text and may leave buffer unused, so the result
// is read through the returned pointer.
std::string systemText(const std::string& what, int error)
{
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return what + ": " + text;
}

bool syncFolder(const std::string& folder, std::string& reason)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = systemText("cannot open " + folder, errno);
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    if (!synced)
        reason = systemText("cannot sync " + folder, errno);
    close(descriptor);
    return synced;
}

} // namespace

// Creates each missing level from the top down, since mkdir makes one level at a time: "/a/b"
// tries "/a", then "/a/b". Mode 0700 applies to new folders; existing ones keep theirs. An empty
// path does nothing and returns true.
bool Configuration::createPrivateFolders(const std::string& path, std::string& reason)
{
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = systemText("cannot create the folder " + prefix, errno);
            return false;
        }
        // EEXIST also comes back for a plain file, so stat confirms a folder; it follows links, so
        // a link to a folder passes.
        struct stat status {};
        if (stat(prefix.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            reason = "not a folder: " + prefix;
            return false;
        }
    }
    return true;
}

bool Configuration::replaceFile(const std::string& path, std::string_view data, std::string& reason)
{
    const auto slash = path.rfind('/');
    // The folder is needed for the final sync: "a.xml" gives ".", "/a.xml" gives "/", "/x/a.xml"
    // gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // mkostemp overwrites the six X in place, so the name needs a writable, terminated buffer.
    // Extending the target's own path keeps both names in one folder, where rename can swap them.
    std::vector<char> temporary(path.begin(), path.end());
    const std::string suffix = ".tmp-XXXXXX";
    temporary.insert(temporary.end(), suffix.begin(), suffix.end());
    temporary.push_back('\0');
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        reason = systemText("cannot create a file in " + folder, errno);
        return false;
    }
    // Takes the error text first, as close and unlink may change errno. Usable only while the
    // descriptor is open; the later failures clean up themselves.
    auto fail = [&](const std::string& what) {
        reason = systemText(what, errno);
        close(descriptor);
        unlink(temporary.data());
        return false;
    };
    // write may take only part of the data, so the loop goes on from done; empty data skips it and
    // yields an empty file.
    for (size_t done = 0; done < data.size();) {
        const ssize_t written = write(descriptor, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return fail("cannot write " + std::string(temporary.data()));
        }
        done += size_t(written);
    }
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on incomplete data.
    if (fsync(descriptor) != 0)
        return fail("cannot sync " + std::string(temporary.data()));
    if (close(descriptor) != 0) {
        reason = systemText("cannot close " + std::string(temporary.data()), errno);
        unlink(temporary.data());
        return false;
    }
    if (rename(temporary.data(), path.c_str()) != 0) {
        reason = systemText("cannot rename " + std::string(temporary.data()) + " to " + path, errno);
        unlink(temporary.data());
        return false;
    }
    // The rename itself lasts through a crash only once the folder is synced. A false from here
    // comes after the swap: path already names the new content.
    return syncFolder(folder, reason);
}

bool Configuration::renameFile(const std::string& from, const std::string& to, std::string& reason)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    reason = systemText("cannot rename " + from + " to " + to, errno);
    return false;
}
