// Test support for the file-system helpers: a private folder below the test's temporary
// folder, removed with everything in it, and a few shell oracles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace FilesTest {

namespace fs = std::filesystem;

class TestFolder {
public:
    TestFolder()
    {
        std::random_device random;
        FPath = fs::path(testing::TempDir())
            / ("kn-files-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(FPath);
        FPath = fs::canonical(FPath);
    }

    ~TestFolder()
    {
        // A test may have taken permissions away; give them back so that everything goes.
        std::error_code ignored;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(FPath, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(FPath, ignored);
    }

    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    /// The folder's path (no trailing '/'), or that of a name inside it.
    std::string path() const { return FPath.string(); }
    std::string path(const std::string& relative) const { return (FPath / relative).string(); }

    /// Writes a file with the given content, creating its folders.
    std::string write(const std::string& relative, const std::string& content) const
    {
        const fs::path file = FPath / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

private:
    fs::path FPath;
};

/// True when permission bits do not stop this process (root, or CAP_DAC_OVERRIDE): a file in
/// a folder of mode 0 can still be examined.
inline bool permissionsAreBypassed(const TestFolder& folder)
{
    const fs::path locked = folder.path("permission-probe");
    fs::create_directories(locked);
    std::ofstream(locked / "f") << "x";
    fs::permissions(locked, fs::perms::none);
    std::error_code error;
    const bool bypassed = fs::exists(locked / "f", error);
    fs::permissions(locked, fs::perms::owner_all);
    fs::remove_all(locked);
    return bypassed;
}

/// Quotes a path for /bin/sh.
inline std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

/// Standard output of a shell command, with its last line end removed; empty on failure.
inline std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        if (::pclose(pipe) != 0)
            return {};
    }
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace FilesTest
