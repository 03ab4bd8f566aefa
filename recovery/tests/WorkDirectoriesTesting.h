// The settings and folders that the work-directory tests give a program.
#pragma once

#include "application/src/OEM/Group.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/tests/ScratchFolder.h"

#include <filesystem>
#include <memory>
#include <string>

inline std::unique_ptr<OEM::Group> oemWithScratchDir(const std::string& name)
{
    auto root = std::make_unique<OEM::Group>();
    root->addGroup("Settings")->addValue("ScratchDir", OEM::Variant(name));
    return root;
}

/// The test's temporary folder and its mount point, as the volume list writes them.
struct TestMachine {
    TestMachine()
    {
        Temporary = Folder / "tmp";
        std::filesystem::create_directory(Temporary);
        std::filesystem::permissions(Temporary, std::filesystem::perms::owner_all);
        Root = Files::volumePathOf(Temporary);
        if (Root.size() > 1)
            Root.pop_back();
    }
    ScratchFolder Folder;
    std::string Temporary;
    std::string Root;
};
