// What the report's tests share: the diagnostics controller on the built TSL.OEM and its
// English under Xvfb, with disks and volumes of a fake manager, messages recorded instead of
// shown, operations queued on those devices, and file helpers.
#pragma once

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/TSLController.h"
#include "tsl/tests/FakeDevices.h"

#include <wx/msgdlg.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ReportTesting {

namespace fs = std::filesystem;

inline std::string programDir() { return fs::path(TSL_OEM_FILE).parent_path().string() + "/"; }

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

/// The names in a folder.
inline std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

/// The controller with messages recorded and answered as told.
class ReportController : public TSL::TSLController {
public:
    struct Message {
        std::string FText;
        std::string FCaption;
        long FStyle;
    };
    using TSLController::TSLController;

    int showMessage(const std::string& text, const std::string& caption, long style, wxWindow* parent) override
    {
        FMessages.push_back({ text, caption, style });
        if (FOnMessage)
            FOnMessage();
        if (FRealWindow)
            return TSLController::showMessage(text, caption, style, parent);
        return FAnswer;
    }

    std::vector<Message> FMessages;
    // The flag of a button, as the program's message window answers.
    int FAnswer = wxNO;
    // Shows the program's own window, for tests that answer it through the toolkit's hook.
    bool FRealWindow = false;
    std::function<void()> FOnMessage;
};

class ReportTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    ScopedEnvironment FHome { "HOME", FScratch / "home" };
    ScopedEnvironment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    ScopedEnvironment FData { "XDG_DATA_HOME", FScratch / "data" };
    ScopedEnvironment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    FakeDevices::Manager* FManager = nullptr; // owned by the controller
    std::unique_ptr<ReportController> FController;

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(FScratch / "run");
        // Private, or the single-instance check falls back to the folder all the user's programs share.
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override { FController.reset(); }

    void start(const std::string& base = programDir())
    {
        FController = std::make_unique<ReportController>(base, [this] {
            auto manager = std::make_unique<FakeDevices::Manager>();
            FManager = manager.get();
            return manager;
        });
    }

    /// Lists the devices through the controller's rescan.
    void showDevices(std::vector<FakeDevices::Disk> disks, std::vector<FakeDevices::Volume> volumes = {})
    {
        FManager->FNextDisks = std::move(disks);
        FManager->FNextVolumes = std::move(volumes);
        FController->updateDevices();
    }

    TSL::Operation* queue(std::unique_ptr<TSL::Operation> operation)
    {
        TSL::Operation* queued = operation.get();
        FController->getOperationManager().addOperation(std::move(operation));
        return queued;
    }

    /// Replaces a text of the current translation.
    void setText(const std::string& id, const std::string& text)
    {
        ASSERT_TRUE(FController->getTranslationManager()->currentTranslation()->addString(id, text)) << id;
    }

    /// The program's OEM with a change, in a base folder that also has the translations.
    std::string changedBase(const std::function<void(OEM::Group&)>& change, const std::string& name = "base")
    {
        const std::string base = FScratch / name;
        fs::create_directories(base);
        fs::create_directory_symlink(fs::path(programDir()) / "lng-TSL", fs::path(base) / "lng-TSL");
        OEM::File oem;
        Files::File in(TSL_OEM_FILE);
        EXPECT_TRUE(in.open(false));
        EXPECT_TRUE(oem.read(in));
        change(oem.root());
        Files::File out(base + "/TSL.OEM");
        EXPECT_TRUE(out.create(false));
        EXPECT_TRUE(oem.write(out));
        return base + "/";
    }
};

} // namespace ReportTesting
