// Application::Controller: the base of each program's one controller. Its constructor brings
// the process up in a fixed order (log chain, program paths, the OEM tree, the user settings,
// the translations, the user's folders, the debug log) and its destructor takes it down in the
// opposite order, writing the settings back. What the program cannot run without ends the
// process through fatalError with exit code 1. GUI thread only.
#pragma once

#include "application/src/Translation/TranslationEventHandler.h"
#include "application/src/VariableSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Configuration {
class ConfigNode;
}
namespace Log {
class LogDispatcher;
class LogDispatcherFile;
class LogDispatcherHold;
class LogDispatcherMultiplex;
class ObjectDumper;
}
namespace OEM {
class File;
class Group;
}
namespace Translation {
class TranslationManager;
}

namespace Application {

class ControllerEventHandler;
class ControllerSingleInstance;

/// What a program tells the controller before it starts.
struct ControllerSetup {
    /// "KN5.OEM" or "TSL.OEM".
    std::string FOEMFileName;
    /// Optional extra base folder ending in '/': one more OEM candidate (this folder followed
    /// directly by the OEM file name) and one more translation-folder candidate, both last.
    std::string FDebugBasePath;
};

class Controller : public Translation::TranslationEventHandler {
public:
    /// The one controller; set first in the constructor, cleared first in the destructor.
    static Controller* instance;

    explicit Controller(ControllerSetup setup);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void translationsChanged() override;
    void languageChanged() override;

    /// Called once by the most derived controller at the end of its construction: the
    /// single-instance check (a later instance exits with code 0 here), then the system lines.
    virtual void initialize();

    /// Logs the message, writes it to the debugger output and ends the process with code 1.
    [[noreturn]] virtual void fatalError(const std::string& message, const std::string& id,
                                         const Translation::VariableSet& variables);
    [[noreturn]] void fatalError(const std::u16string& message, const std::string& id,
                                 const Translation::VariableSet& variables);
    [[noreturn]] void fatalError(const std::string& message);

    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

    virtual void handleOEMChanged();
    virtual void handleTranslationChanged();
    virtual void handleConfigurationChanged();
    virtual void broadcastEvent(const std::string& text);
    virtual void handleCommand(const std::string& name);
    virtual void handleSignalFromSecondaryInstance();
    virtual void logSystemInfo();
    virtual bool isSingleInstanceEnabled() { return true; }

    // Start-up steps, also run again at run time ("ReloadOEM").
    void loadOEM();
    void reloadConfiguration();
    void loadTranslations();
    static void reloadOEM();
    static void reloadTranslations();
    void unloadConfiguration();
    void saveConfiguration();
    void applyDebugLogSettings();

    /// The OEM file read from the first candidate that reads, or null.
    std::unique_ptr<OEM::File> loadOEMConfiguration();
    /// The OEM candidates in the order they are tried.
    std::vector<std::string> oemCandidates() const;
    /// The settings tree from the store named by the OEM, or null.
    std::unique_ptr<Configuration::ConfigNode> loadConfiguration();
    std::unique_ptr<Translation::TranslationManager> createTranslationManager();
    void unloadTranslations();

    bool initializeSystemInfo();
    std::string expandPathVariables(const std::string& text) const;
    /// The full path of the program file (the value of "EXENAMEPATH").
    std::string getExecutableFilePath() const;
    /// The kernel's release as four 16-bit parts ("RealOSVersion" of the system lines).
    uint64_t realOSVersion() const { return FRealOSVersion; }

    // Listener registry.
    void registerEventHandler(ControllerEventHandler* handler);
    void unregisterEventHandler(ControllerEventHandler* handler);
    template <class Handler, class Operation> void notifyEventHandlers(Operation operation);
    void notifyEventHandlers(void (ControllerEventHandler::*operation)());
    void notifyEventHandlersWithText(void (ControllerEventHandler::*operation)(const std::string&),
                                     const std::string& text);
    void endNotification();
    bool isEventHandlerRegistered(const ControllerEventHandler* handler) const;

    // Settings with the OEM's "DefaultConfig/" values as defaults.
    bool hasDefaultConfigInt(const std::string& key) const;
    int32_t getDefaultConfigInt(const std::string& key, int32_t defaultValue) const;
    bool hasDefaultConfigString(const std::string& key) const;
    std::string getDefaultConfigString(const std::string& key, const std::string& defaultValue) const;
    bool hasDefaultConfigFloat(const std::string& key) const;
    float getDefaultConfigFloat(const std::string& key, float defaultValue) const;

    bool isDebugLogEnabled() const;
    std::string getDebugLogFileName() const;
    /// Act on the program's controller.
    static void setDebugLogEnabled(bool enabled);
    static void setDebugLogFileName(const std::string& path);
    /// Makes the translation of the ID current and stores it as the setting "Language";
    /// nothing when it is current already or cannot be chosen (the manager then keeps the
    /// language it had).
    void setLanguage(const std::string& id);

    void initSingleInstance();
    ControllerSingleInstance* singleInstance() const { return FSingleInstance.get(); }

    std::vector<std::u16string>& searchPaths() { return FSearchPaths; }
    std::u16string findFileInSearchPath(const std::u16string& name) const;
    std::u16string findDirectoryInSearchPath(const std::u16string& name) const;

    std::u16string translate(const std::string& id, const Translation::VariableSet& variables);
    void requestResultCodeTexts();

    bool isInitialized() const { return FInitialized; }
    const std::string& debugBasePath() const { return FDebugBasePath; }
    const std::string& applicationExecutablePath() const { return FApplicationExecutablePath; }
    const std::string& applicationRootPath() const { return FApplicationRootPath; }
    const std::string& applicationResourcePath() const { return FApplicationResourcePath; }
    const std::string& executableName() const { return FExecutableName; }
    const std::string& startupPath() const { return FStartupPath; }
    const std::string& appUserDataPath() const { return FAppUserDataPath; }
    const std::string& userDataPath() const { return FUserDataPath; }
    const std::string& userHomePath() const { return FUserHomePath; }
    const std::string& oemFileName() const { return FOEMFileName; }
    const std::string& shortAppVersion() const { return FShortAppVersion; }
    const std::string& longAppVersion() const { return FLongAppVersion; }
    bool hasOEM() const { return FOEM != nullptr; }
    OEM::Group& getOEM();
    const OEM::Group& getOEM() const;
    bool hasConfiguration() const { return FConfiguration != nullptr; }
    Configuration::ConfigNode* getConfiguration() const { return FConfiguration.get(); }
    /// False when the settings tree lives in memory only because no store could be used.
    bool isConfigurationStored() const { return FConfigurationStored; }
    Translation::TranslationManager* getTranslationManager() const { return FTranslationManager.get(); }
    Log::LogDispatcherFile* debugLogSink() const { return FFileDispatcher.get(); }
    bool isHoldingLog() const { return FHoldDispatcher != nullptr; }

protected:
    bool determineUserHomePath();
    bool determineAppDataPath();

    bool FInitialized = false;
    std::string FDebugBasePath;
    std::string FApplicationExecutablePath;
    std::string FApplicationRootPath;
    std::string FApplicationResourcePath;
    std::string FExecutableName;
    std::string FStartupPath;
    std::string FAppUserDataPath;
    std::string FUserDataPath;
    std::string FUserHomePath;
    std::string FOEMFileName;
    // The OEM file read, for a debug log opened later in the run.
    std::string FOEMPath;
    std::unique_ptr<ControllerSingleInstance> FSingleInstance;
    std::unique_ptr<OEM::File> FOEM;
    std::unique_ptr<Configuration::ConfigNode> FConfiguration;
    bool FConfigurationStored = false;
    std::unique_ptr<Translation::TranslationManager> FTranslationManager;
    std::vector<std::u16string> FSearchPaths;
    std::string FShortAppVersion;
    std::string FLongAppVersion;
    int32_t FNotificationDepth = 0;
    uint64_t FRealOSVersion = 0;
    std::set<ControllerEventHandler*> FEventHandlers;
    std::set<ControllerEventHandler*> FEventHandlersToAdd;
    std::set<ControllerEventHandler*> FEventHandlersToRemove;
    std::shared_ptr<Log::LogDispatcher> FPreviousRootDispatcher;
    std::shared_ptr<Log::LogDispatcherHold> FHoldDispatcher;
    std::shared_ptr<Log::LogDispatcherFile> FFileDispatcher;
    // Log files this run has written: opened again, they are continued, never started anew.
    std::set<std::string> FDebugLogFilesWritten;
    std::shared_ptr<Log::LogDispatcherMultiplex> FMultiplexDispatcher;
};

/// The program's most derived controller; set and cleared by the program.
extern Controller* programController;

template <class Handler, class Operation> void Controller::notifyEventHandlers(Operation operation)
{
    ++FNotificationDepth;
    for (ControllerEventHandler* handler : FEventHandlers) {
        if (FEventHandlersToRemove.count(handler))
            continue;
        if (auto* typed = dynamic_cast<Handler*>(handler))
            operation(*typed);
    }
    endNotification();
}

} // namespace Application
