/*
 * Turns small attribute files, links and folders into strings, numbers and name lists, and reports
 * failure as an empty result or false, without the cause. File reads form a chain: number parses
 * what text has trimmed, and text trims what bytes has read, so the open and the size cap sit in
 * one place. The link and folder helpers call the system directly, and nothing is kept between
 * calls.
 */
#include "devices/linux/src/Sysfs.h"

#include "foundation/linux/src/DescriptorIO.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace Devices::Linux;

namespace {

constexpr uint64_t MaxAttribute = 4096;

} // namespace

std::optional<std::string> Sysfs::bytes(const std::string& path)
{
    int handle;
    do
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return std::nullopt;
    std::string content(MaxAttribute, '\0');
    uint64_t done = 0;
    const int error = Utils::Linux::readFully(handle, 0, MaxAttribute, content.data(), done);
    Utils::Linux::closeHandle(handle);
    if (error != 0)
        return std::nullopt;
    // A 5-byte attribute shrinks the buffer from 4096 to 5; a longer one than the cap is cut there
    // without an error.
    content.resize(size_t(done));
    return content;
}

std::optional<std::string> Sysfs::text(const std::string& path)
{
    auto content = bytes(path);
    if (!content)
        return content;
    // An attribute of blanks alone ends as a present but empty string, distinct from an unreadable
    // one.
    while (!content->empty()
        && (content->back() == '\n' || content->back() == ' ' || content->back() == '\0'))
        content->pop_back();
    return content;
}

std::optional<uint64_t> Sysfs::number(const std::string& path)
{
    const auto content = text(path);
    if (!content || content->empty())
        return std::nullopt;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    const unsigned long long value = std::strtoull(content->c_str(), &end, 0);
    // The whole text must parse, so "8:0" is refused; a leading minus is checked because strtoull
    // would wrap "-1" to the largest value.
    if (errno != 0 || end == content->c_str() || *end != '\0' || content->front() == '-')
        return std::nullopt;
    return uint64_t(value);
}

std::string Sysfs::resolved(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> text(::realpath(path.c_str(), nullptr), &std::free);
    return text ? std::string(text.get()) : std::string();
}

std::string Sysfs::linkName(const std::string& path)
{
    char target[4096];
    // readlink adds no terminator, so the returned length bounds the string; the target need not
    // exist.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
    if (length <= 0)
        return {};
    const std::string text(target, size_t(length));
    const size_t cut = text.rfind('/');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::vector<std::string> Sysfs::entries(const std::string& folder)
{
    std::vector<std::string> names;
    struct Closer {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    std::unique_ptr<DIR, Closer> directory(::opendir(folder.c_str()));
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // readdir promises no order, so sorting keeps results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// access follows links, so a dangling link counts as absent.
bool Sysfs::exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
