// Files: the file-system helpers that are the same on every platform; the system calls
// behind them are in FileSystemInternal.h.
#include "foundation/src/Files/FileSystem.h"

#include "foundation/src/Files/DirectoryEntry.h"
#include "foundation/src/Files/FileSystemInternal.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/Random.h"

#include <deque>

namespace {

constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;

// Two 31-bit draws give about 2^62 names; a clash a thousand times in a row means the
// folder is not usable, not bad luck.
constexpr int MaxTempFileAttempts = 1000;

bool isNotFound(uint32_t error) { return error == FileNotFound || error == PathNotFound; }

bool existsAsDirectory(const std::string& path)
{
    Files::FileAttributes attributes;
    return Files::queryAttributes(path, attributes) == 0 && attributes.isDirectory;
}

} // namespace

bool Files::isFile(const std::string& path)
{
    FileAttributes attributes;
    const uint32_t error = queryAttributes(path, attributes);
    if (error != 0)
        return !isNotFound(error);
    return !attributes.isDirectory;
}

bool Files::isDirectory(const std::string& path)
{
    FileAttributes attributes;
    const uint32_t error = queryAttributes(path, attributes);
    if (error != 0)
        return !isNotFound(error);
    return attributes.isDirectory;
}

uint64_t Files::fileSizeOf(const std::string& path)
{
    FileAttributes attributes;
    if (queryAttributes(path, attributes) != 0 || attributes.isDirectory)
        return 0;
    return attributes.size;
}

bool Files::createDirectories(const std::string& path)
{
    std::string normalized = path;
    normalizeSeparators(normalized);
    if (normalized.empty())
        return true; // nothing to create

    auto ensure = [](const std::string& part) {
        if (part.empty())
            return true;
        FileAttributes attributes;
        const uint32_t error = queryAttributes(part, attributes);
        if (error == 0 && attributes.isDirectory)
            return true;
        if (error != 0 && !isNotFound(error))
            return true; // cannot tell; the check of the whole path below decides
        if (createDirectory(part))
            return true;
        // Another thread or program may have made it meanwhile.
        return existsAsDirectory(part);
    };

    for (size_t at = normalized.find(Separator); at != std::string::npos;
         at = normalized.find(Separator, at + 1))
        if (!ensure(normalized.substr(0, at)))
            return false;
    if (!ensure(normalized))
        return false;
    // A part whose attributes could not be read was passed over: answer true only for a
    // folder that is really there.
    return existsAsDirectory(normalized);
}

std::string Files::tempFileName(const std::string& pattern)
{
    const size_t mark = pattern.find('%');
    if (mark == std::string::npos)
        return {};
    const std::string head = temporaryFolder() + pattern.substr(0, mark);
    const std::string tail = pattern.substr(mark + 1);
    for (int attempt = 0; attempt < MaxTempFileAttempts; ++attempt) {
        const uint32_t earlier = Utils::randomDraw();
        const uint32_t later = Utils::randomDraw();
        std::string candidate = head + std::to_string(later) + std::to_string(earlier) + tail;
        switch (createNewFile(candidate)) {
        case cnrCreated:
            return candidate;
        case cnrExists:
            continue;
        case cnrFailed:
            return {};
        }
    }
    return {};
}

void Files::listDirectoryTree(const std::string& root, std::vector<std::string>& result)
{
    std::string normalizedRoot = root;
    normalizeSeparators(normalizedRoot);
    std::deque<std::string> folders { normalizedRoot };
    while (!folders.empty()) {
        const std::string folder = std::move(folders.front());
        folders.pop_front();
        for (DirectoryEntry entry(folder); !entry.name().empty(); entry.next()) {
            if (entry.name() == "." || entry.name() == "..")
                continue;
            // Only the root is normalised: a name from the listing may hold a '\', which is a
            // plain character here.
            std::string path = entry.fullPath();
            if (entry.isDirectory()) {
                // A link to a folder is not followed: links can lead back up the tree.
                if (!entry.isReparsePoint())
                    folders.push_back(std::move(path));
                continue;
            }
            std::string relative = path.substr(std::min(normalizedRoot.size(), path.size()));
            if (!relative.empty() && relative.front() == Separator)
                relative.erase(0, 1);
            result.push_back(std::move(relative));
        }
    }
}
