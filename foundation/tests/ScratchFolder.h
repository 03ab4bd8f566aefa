// A fresh folder under the system's temporary folder for one test, removed with all it
// holds when the test ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device entropy;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            FPath = base / ("kn_test_" + std::to_string(entropy()) + std::to_string(entropy()));
            if (std::filesystem::create_directory(FPath))
                break;
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return FPath; }
    /// The UTF-8 path of a name inside the folder.
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};
