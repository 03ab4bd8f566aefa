/*
 * Brings the program up and down and holds what it shares while it runs: paths, OEM data,
 * settings, translations, the log sinks and the listeners. Construction runs in a fixed order in
 * which later steps use the results of earlier ones, and a failure there ends the process. The
 * separate initialize call then settles whether this is the first instance. Settings are looked up
 * in the user's tree first and in the OEM data second. Changes reach listeners through one
 * notification path, which puts off registrations made while it is running.
 */
#include "application/src/Application/Controller.h"

#include "application/linux/src/SystemInfo.h"
#include "application/src/Application/ControllerEventHandler.h"
#include "application/src/Application/ControllerSingleInstance.h"
#include "application/src/Application/SystemInfo.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/Store.h"
#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/LanguageIDs.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/DebugOutput.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogDispatcherHold.h"
#include "foundation/src/Log/LogDispatcherMultiplex.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <cstdlib>
#include <ctime>
#include <exception>

using namespace Application;

Controller* Controller::instance = nullptr;
// The reload functions and the debug log setters act through this pointer and do nothing while it
// is null.
Controller* Application::programController = nullptr;

namespace {

// Asks hasValue first because reading a value that is absent throws. The pointer leads into the
// OEM file, so it must not be kept across loadOEM, which replaces that file.
const OEM::Value* oemValue(const OEM::File* oem, const std::string& path)
{
    if (!oem || !oem->root().hasValue(path))
        return nullptr;
    return &oem->root().value(path);
}

// An absent value and one of another type both give an empty text. Callers that have a default of
// their own therefore ask oemValue first, and use the default only when the value is absent.
std::string oemText(const OEM::File* oem, const std::string& path)
{
    const OEM::Value* value = oemValue(oem, path);
    return value && value->content().type() == OEM::vtString ? value->content().asString() : std::string();
}

// Something to try: it exists as asked, or asking failed for another reason than its absence.
bool mayBeTried(const std::string& path, bool wantDirectory)
{
    return wantDirectory ? Files::isDirectory(path) : Files::isFile(path);
}

} // namespace

// The order of the steps matters. System information supplies the folders in which the OEM file is
// searched, the OEM file names the settings store and the translation folder, and the home folder
// goes into the default log file name. The log settings come last because they need the settings,
// the OEM file and the home folder.
Controller::Controller(ControllerSetup setup)
{
    instance = this;

    FPreviousRootDispatcher = Log::rootDispatcher();
    FMultiplexDispatcher = std::make_shared<Log::LogDispatcherMultiplex>();
    FHoldDispatcher = std::make_shared<Log::LogDispatcherHold>();
    // The hold is attached before the multiplexer becomes the root, so lines logged from the first
    // step on are kept until applyDebugLogSettings decides where they go.
    FMultiplexDispatcher->add(FHoldDispatcher);
    Log::setRootDispatcher(FMultiplexDispatcher);

    FOEMFileName = std::move(setup.FOEMFileName);
    FDebugBasePath = std::move(setup.FDebugBasePath);

    try {
        if (!initializeSystemInfo())
            fatalError("Could not read system information");
        loadOEM();
        reloadConfiguration();
        loadTranslations();
        if (!determineUserHomePath())
            fatalError("Could not determine user home path");
        if (!determineAppDataPath())
            fatalError("Could not determine local app data path");
        applyDebugLogSettings();
    } catch (const std::exception& e) {
        // A required OEM value that is missing, or anything else the program cannot start without.
        fatalError(std::string("Could not start: ") + e.what());
    }
}

// Tears down in the order of need: saving the settings reads the store's path from the OEM file,
// so FOEM goes after them. The earlier root dispatcher is put back before this controller lets go
// of its own sinks, so logging has a valid root throughout.
Controller::~Controller()
{
    instance = nullptr;
    unloadTranslations();
    if (FConfiguration) {
        saveConfiguration();
        FConfiguration.reset();
    }
    FOEM.reset();
    FSingleInstance.reset();
    Log::setRootDispatcher(FPreviousRootDispatcher);
    FMultiplexDispatcher.reset();
    FFileDispatcher.reset();
    FHoldDispatcher.reset();
    FPreviousRootDispatcher.reset();
}

void Controller::translationsChanged() { handleTranslationChanged(); }

void Controller::languageChanged() { handleTranslationChanged(); }

// The instance check comes first because it ends the process when another instance is running.
// FInitialized and the system lines in the log are therefore reached only by the instance that
// goes on.
void Controller::initialize()
{
    try {
        initSingleInstance();
        FInitialized = true;
        logSystemInfo();
    } catch (const std::exception& e) {
        fatalError(std::string("Could not start: ") + e.what());
    }
}

void Controller::fatalError(const std::string& message, const std::string&, const Translation::VariableSet&)
{
    LOG_ERROR(this) << message;
    // _Exit runs no destructors and flushes no streams, so the log has to be flushed by hand or
    // its last lines, this message among them, could be lost.
    if (auto root = Log::rootDispatcher())
        root->flush();
    Log::writeDebugOutput(message + "\n");
    // No static destructors: they would run under a half-built controller and its listeners.
    std::_Exit(1);
}

void Controller::fatalError(const std::u16string& message, const std::string& id, const Translation::VariableSet& variables)
{
    // All overloads lead to the one that takes UTF-8 text with an ID and variables, so replacing
    // that one is enough to change how errors are shown.
    fatalError(Utils::toUTF8(message), id, variables);
    std::_Exit(1); // an override that returns still ends the process
}

void Controller::fatalError(const std::string& message)
{
    fatalError(message, std::string(), Translation::VariableSet());
    std::_Exit(1);
}

void Controller::dumpMembers(Log::ObjectDumper&) const { }

void Controller::handleOEMChanged() { notifyEventHandlers(&ControllerEventHandler::oemChanged); }

void Controller::handleTranslationChanged() { notifyEventHandlers(&ControllerEventHandler::translationChanged); }

void Controller::handleConfigurationChanged() { notifyEventHandlers(&ControllerEventHandler::configurationChanged); }

void Controller::broadcastEvent(const std::string& text)
{
    notifyEventHandlersWithText(&ControllerEventHandler::event, text);
}

void Controller::handleCommand(const std::string& name)
{
    notifyEventHandlersWithText(&ControllerEventHandler::command, name);
}

void Controller::handleSignalFromSecondaryInstance()
{
    LOG_DEBUG(this) << "Signal from secondary instance";
    notifyEventHandlers(&ControllerEventHandler::secondaryInstanceSignalled);
}

// Runs from initialize and again when a log file is opened later in the run. It returns early when
// debug lines are off, which spares the time formatting and the reading of the OS lines.
void Controller::logSystemInfo()
{
    if (!Log::isLevelEnabled(Log::lvDebug))
        return;
    char local[64] = {}, utc[64] = {}, zone[64] = {};
    // One reading of the clock serves both texts, so local and GMT time name the same moment.
    const std::time_t now = std::time(nullptr);
    std::tm localParts {}, utcParts {};
    // The _r forms fill the caller's structure instead of a shared static one, so another thread
    // asking for the time cannot change the parts.
    localtime_r(&now, &localParts);
    gmtime_r(&now, &utcParts);
    std::strftime(zone, sizeof zone, "%Z (%z)", &localParts);
    // The format gives texts such as "Thu, Jan 01 1970 00:00:00", 25 characters, which leaves
    // ample room in the 64 bytes.
    std::strftime(local, sizeof local, "%a, %b %d %Y %H:%M:%S", &localParts);
    std::strftime(utc, sizeof utc, "%a, %b %d %Y %H:%M:%S", &utcParts);
    LOG_DEBUG(this) << zone << " time: " << local << " - GMT time: " << utc;
    LOG_DEBUG(this) << "AVF " << FLongAppVersion << " AVS " << FShortAppVersion;
    LOG_DEBUG(this) << "RealOSVersion: " << packedVersionText(FRealOSVersion);
    for (const std::string& line : Linux::osLines())
        LOG_DEBUG(this) << "OS: " << line;
    LOG_DEBUG(this) << "OS: SuiteMask 0 - " << suiteMaskNames(0);
    LOG_DEBUG(this) << "DebugBasePath '" << FDebugBasePath << "'";
    LOG_DEBUG(this) << "ApplicationRootPath '" << FApplicationRootPath << "'";
    LOG_DEBUG(this) << "ApplicationResourcePath '" << FApplicationResourcePath << "'";
    LOG_DEBUG(this) << "ApplicationExecutablePath '" << FApplicationExecutablePath << "'";
    LOG_DEBUG(this) << "UserDataPath '" << FUserDataPath << "'";
    LOG_DEBUG(this) << "AppUserDataPath '" << FAppUserDataPath << "'";
    LOG_DEBUG(this) << "UserHomePath '" << FUserHomePath << "'";
    LOG_DEBUG(this) << "ExecutableName '" << FExecutableName << "' - '"
                    << expandPathVariables("%EXENAMEPATH%") << "'";
    LOG_DEBUG(this) << "StartupPath '" << FStartupPath << "'";
    if (oemValue(FOEM.get(), "Settings/SingleInstanceID"))
        LOG_DEBUG(this) << "SingleInstanceID '" << oemText(FOEM.get(), "Settings/SingleInstanceID") << "'";
    if (oemValue(FOEM.get(), "Settings/RegistryPath"))
        LOG_DEBUG(this) << "RegistryPath " << oemText(FOEM.get(), "Settings/RegistryPath");
}

bool Controller::initializeSystemInfo()
{
    std::string error;
    if (!Linux::programFile(FApplicationExecutablePath, FExecutableName, error)) {
        LOG_ERROR(this) << "Could not read the program file: " << error;
        return false;
    }
    // Root, resource and executable folder are one and the same here; the three members stay apart
    // because path variables and search lists name them separately.
    FApplicationRootPath = FApplicationExecutablePath;
    FApplicationResourcePath = FApplicationExecutablePath;
    if (!Linux::startupFolder(FStartupPath, error)) {
        LOG_ERROR(this) << "Could not read the start-up folder: " << error;
        return false;
    }
    const VersionTexts versions = programVersionTexts();
    FShortAppVersion = versions.FShort;
    FLongAppVersion = versions.FLong;
    // The counterpart of the system library's version is the kernel's release.
    FRealOSVersion = packedVersion(Linux::kernelRelease());
    return true;
}

std::string Controller::getExecutableFilePath() const
{
    std::string path = FApplicationExecutablePath + "/" + FExecutableName;
    Files::normalizeSeparators(path);
    return path;
}

// Uses the members as they are at the time of the call. The user folders are found late in
// construction, so USERHOMEPATH, USERDATAPATH and APPUSERDATAPATH stand for empty texts before
// that.
std::string Controller::expandPathVariables(const std::string& text) const
{
    const std::string exePath = getExecutableFilePath();
    const PathVariables variables {
        { "APPROOTPATH", FApplicationRootPath },     { "APPRESOURCEPATH", FApplicationResourcePath },
        { "APPEXEPATH", FApplicationExecutablePath }, { "USERDATAPATH", FUserDataPath },
        { "APPUSERDATAPATH", FAppUserDataPath },      { "USERHOMEPATH", FUserHomePath },
        { "EXENAME", FExecutableName },              { "EXENAMEPATH", exePath },
        { "STARTUPPATH", FStartupPath },
    };
    // The qualified name reaches the free function; without it the call would find this member,
    // which does not take two arguments.
    return Application::expandPathVariables(text, variables);
}

// ---- OEM ----

std::vector<std::string> Controller::oemCandidates() const
{
    // The order is the priority, since loadOEMConfiguration stops at the first file it can read:
    // resource folder, executable folder, start-up folder and then the debug folder.
    std::vector<std::string> candidates {
        FApplicationResourcePath + "/" + FOEMFileName,
        FApplicationExecutablePath + "/" + FOEMFileName,
        FStartupPath + "/" + FOEMFileName,
    };
    // No separator is put between the two parts, so a debug base path has to end in one to name a
    // folder.
    if (!FDebugBasePath.empty())
        candidates.push_back(FDebugBasePath + FOEMFileName);
    return candidates;
}

// A candidate that is absent, cannot be opened or does not parse only leads to the next one. Null
// comes back when none is left, and loadOEM treats that as fatal.
std::unique_ptr<OEM::File> Controller::loadOEMConfiguration()
{
    // This build embeds no OEM resource: the files are the only source.
    const std::vector<std::string> candidates = oemCandidates();
    for (const std::string& candidate : candidates) {
        if (!mayBeTried(candidate, false))
            continue;
        Files::File file(candidate);
        if (!file.open(false))
            continue;
        // Each candidate gets a fresh object, so nothing from a file that failed halfway mixes
        // with the next.
        auto oem = std::make_unique<OEM::File>();
        if (oem->read(file)) {
            LOG_DEBUG(this) << "Using OEM " << candidate;
            // Remembered so that a log file opened later in the run can still name the OEM file in
            // use.
            FOEMPath = candidate;
            return oem;
        }
    }
    for (const std::string& candidate : candidates)
        LOG_DEBUG(this) << "OEM not found as " << candidate;
    return nullptr;
}

void Controller::loadOEM()
{
    // The new file is read completely before the old one is replaced. Replacing it ends the life
    // of groups and values taken from getOEM earlier, so listeners told of the change must fetch
    // theirs again.
    std::unique_ptr<OEM::File> oem = loadOEMConfiguration();
    if (!oem)
        fatalError("Could not load OEM");
    FOEM = std::move(oem);
    handleOEMChanged();
}

void Controller::reloadOEM()
{
    if (programController)
        programController->loadOEM();
}

// FOEM is dereferenced unchecked, so this may be called only after loadOEM has run.
OEM::Group& Controller::getOEM() { return FOEM->root(); }

const OEM::Group& Controller::getOEM() const { return FOEM->root(); }

// ---- settings ----

std::unique_ptr<Configuration::ConfigNode> Controller::loadConfiguration()
{
    if (!oemValue(FOEM.get(), "Settings/RegistryPath")) {
        LOG_WARNING(this) << "OEM doesn't contain Settings/RegistryPath";
        return nullptr;
    }
    const std::string path = oemText(FOEM.get(), "Settings/RegistryPath");
    std::unique_ptr<Configuration::Store> store = Configuration::createStore(path);
    if (!store) {
        LOG_ERROR(this) << "Could not create Windows Registry store for " << path;
        return nullptr;
    }
    std::unique_ptr<Configuration::ConfigNode> tree = store->load();
    // No tree usually means a first run, so the store is created and read once more. A read-only
    // store refuses to be created: HKCU\Software\Product without a file, for example, ends here
    // with null, and reloadConfiguration falls back to a tree in memory.
    if (!tree) {
        if (!store->create()) {
            LOG_ERROR(this) << "Could not open or create config storage" << path;
            return nullptr;
        }
        tree = store->load();
    }
    return tree;
}

void Controller::reloadConfiguration()
{
    // Changes made in memory are written out before the tree is read again, otherwise the reload
    // would lose them.
    if (FConfiguration) {
        saveConfiguration();
        FConfiguration.reset();
    }
    FConfiguration = loadConfiguration();
    // Records whether the tree came from a store. saveConfiguration checks it, so the in-memory
    // substitute made below is not written over anything.
    FConfigurationStored = FConfiguration != nullptr;
    if (!FConfiguration) {
        // Settings still work for this run; nothing of them is written back.
        LOG_WARNING(this) << "No settings store: settings are kept in memory and not saved";
        FConfiguration = std::make_unique<Configuration::ConfigNode>(std::string(), std::string());
    }
    handleConfigurationChanged();
}

void Controller::saveConfiguration()
{
    // Returns quietly without a tree, with a tree that has no store behind it, or when the OEM
    // file names no path.
    if (!FConfiguration || !FConfigurationStored || !oemValue(FOEM.get(), "Settings/RegistryPath"))
        return;
    // The store is made anew from the current OEM path at each save, so after an OEM reload the
    // settings go to the path which the new file names.
    std::unique_ptr<Configuration::Store> store = Configuration::createStore(oemText(FOEM.get(), "Settings/RegistryPath"));
    if (store && !store->save(FConfiguration.get()))
        LOG_ERROR(this) << "Could not save the settings";
}

// Saves before it lets the tree go. Afterwards the getters with OEM defaults still answer, but
// from the OEM file or the caller's default.
void Controller::unloadConfiguration()
{
    if (!FConfiguration)
        return;
    saveConfiguration();
    FConfiguration.reset();
    FConfigurationStored = false;
}

// ---- translations ----

std::unique_ptr<Translation::TranslationManager> Controller::createTranslationManager()
{
    std::string folder = "lng";
    if (oemValue(FOEM.get(), "Settings/TranslationPath"))
        folder = oemText(FOEM.get(), "Settings/TranslationPath");
    // As with the OEM file, the order is the priority: the first folder in which a manager starts
    // up is used.
    std::vector<std::string> candidates { FApplicationResourcePath + "/" + folder, FStartupPath + "/" + folder };
    if (!FDebugBasePath.empty())
        candidates.push_back(FDebugBasePath + "/" + folder);
    for (std::string& candidate : candidates)
        Files::normalizeSeparators(candidate);

    std::unique_ptr<Translation::TranslationManager> manager;
    for (const std::string& candidate : candidates) {
        if (!mayBeTried(candidate, true))
            continue;
        // A new manager for each folder keeps a failed start-up from leaving traces in the next
        // attempt.
        auto tried = std::make_unique<Translation::TranslationManager>(this);
        if (tried->startup(candidate, false)) {
            manager = std::move(tried);
            break;
        }
    }
    const bool found = manager != nullptr;
    // With no usable folder a manager is still set up on the first candidate. Whether the program
    // can go on is then decided by the language loop at the end, which returns null if no language
    // is accepted.
    if (!found) {
        manager = std::make_unique<Translation::TranslationManager>(this);
        (void)manager->startup(candidates.front(), true);
    }

    // An absent value and one that is not a Boolean both count as false.
    const auto oemBool = [this](const char* path) {
        const OEM::Value* value = oemValue(FOEM.get(), path);
        return value && value->content().type() == OEM::vtBool && value->content().asBool();
    };
    // The switch is touched only if the OEM file mentions it, so the manager's own default stands
    // otherwise. Reading lng.def here takes up what unloadTranslations wrote there at the end of
    // an earlier run.
    if (found && oemValue(FOEM.get(), "Settings/Translation/EnableDefinitions")) {
        manager->setDefinitionEnabled(oemBool("Settings/Translation/EnableDefinitions"));
        const std::string path = manager->translationPath() + "/lng.def";
        if (manager->definitionEnabled() && Files::isFile(path)) {
            Files::File file(path);
            if (file.open(false))
                (void)manager->readDefinitions(file);
        }
    }
    // Works like the definitions above, with lng.smp as the file that is read here and written
    // back on unloading.
    if (found && oemValue(FOEM.get(), "Settings/Translation/EnableSampling")) {
        manager->setSamplingEnabled(oemBool("Settings/Translation/EnableSampling"));
        const std::string path = manager->translationPath() + "/lng.smp";
        if (manager->samplingEnabled() && Files::isFile(path)) {
            Files::File file(path);
            if (file.open(false))
                (void)manager->readSamples(file);
        }
    }
    if (const OEM::Value* value = oemValue(FOEM.get(), "Settings/Translation/SamplesPerString")) {
        // A value of another type becomes -1 and then 0, like any negative count: 5 stays 5, while
        // -3 and a text both give 0.
        const int32_t count = value->content().type() == OEM::vtInt32 ? value->content().asInt() : -1;
        manager->setSamplesPerString(count >= 0 ? count : 0);
    }

    std::string preference = "user,system,en,any";
    // Lower case lets the keywords match however the OEM file spells them, since the comparisons
    // below are exact.
    if (oemValue(FOEM.get(), "Settings/Translation/LanguagePreference"))
        preference = Utils::toLower(oemText(FOEM.get(), "Settings/Translation/LanguagePreference"));
    std::vector<std::string> words;
    Utils::split(preference, ",", " \t", words);
    // Tries the words from left to right and returns on the first language the manager accepts.
    // With "user,system,en,any" a user language without a translation leads on to the system
    // language, then to en, then to whatever is there.
    for (const std::string& word : words) {
        std::string id = word;
        if (word == "user") {
            id = Translation::getUserLanguageID();
        } else if (word == "system") {
            id = Translation::getSystemLanguageID();
        } else if (word == "any") {
            std::set<std::string> ids;
            manager->getTranslationIDs(ids);
            if (ids.empty())
                continue;
            // The set is sorted, so "any" gives the same choice on each start: with en and de
            // loaded it is de.
            id = *ids.begin();
        }
        if (manager->setLanguage(id)) {
            manager->globalVariables().replace("ShortAppVersion", FShortAppVersion);
            manager->globalVariables().replace("LongAppVersion", FLongAppVersion);
            return manager;
        }
    }
    return nullptr;
}

void Controller::loadTranslations()
{
    // The new manager is built and has a language before the old one is given up, since
    // unloadTranslations also writes the old one's definitions and samples.
    std::unique_ptr<Translation::TranslationManager> manager = createTranslationManager();
    if (!manager)
        fatalError("Could not load translations");
    unloadTranslations();
    FTranslationManager = std::move(manager);
    FTranslationManager->globalVariables().replace("ComputerName", Linux::computerName());
    // Texts that tell how to get at a device say pkexec only where it would help.
    FTranslationManager->globalVariables().replace(
        "AdministratorRights", Linux::hasAdministratorRights() ? "true" : "false");
    FTranslationManager->globalVariables().replace("ApplicationBuildMode", "Release");
    // Listeners are told once the new manager and its variables are in place, so a text they fetch
    // through translate comes from the new translations.
    handleTranslationChanged();
}

void Controller::reloadTranslations()
{
    if (programController)
        programController->loadTranslations();
}

void Controller::unloadTranslations()
{
    if (!FTranslationManager)
        return;
    // The writer is passed as a pointer to a member function so that both files share one path. A
    // file that cannot be created is skipped without an error, since it must not hold up the
    // shutdown or a reload.
    const auto write = [this](const std::string& path, bool (Translation::TranslationManager::*writer)(Utils::SequentialOutStream&) const) {
        Files::File file(path);
        if (file.create(false))
            (void)(FTranslationManager.get()->*writer)(file);
    };
    if (FTranslationManager->definitionEnabled())
        write(FTranslationManager->translationPath() + "/lng.def", &Translation::TranslationManager::writeDefinitions);
    if (FTranslationManager->samplingEnabled())
        write(FTranslationManager->translationPath() + "/lng.smp", &Translation::TranslationManager::writeSamples);
    // Released last, because the writes above still read the manager and its folder.
    FTranslationManager.reset();
}

std::u16string Controller::translate(const std::string& id, const Translation::VariableSet& variables)
{
    // Before the translations are loaded and after they are unloaded the answer is an empty text,
    // not an error.
    if (!FTranslationManager)
        return {};
    return Utils::toUTF16(FTranslationManager->getDisplayString(id, variables));
}

void Controller::requestResultCodeTexts()
{
    if (!FTranslationManager)
        return;
    const Translation::VariableSet none;
    // The texts are thrown away; the lookups themselves are what counts. The loop relies on the
    // codes being consecutive, and a code added after resUnsupportedDevice is left out unless this
    // bound moves with it.
    for (int32_t code = ErrorCodes::resOK; code <= ErrorCodes::resUnsupportedDevice; ++code)
        (void)FTranslationManager->getString(std::string("ResultCode.") + ErrorCodes::resultName(ErrorCodes::EResult(code)), none);
}

// ---- user folders ----

bool Controller::determineUserHomePath()
{
    const std::string home = Linux::userHomeFolder();
    // The folder is created if it does not exist, and the member is set only once that has worked.
    if (home.empty() || !Files::createDirectories(home))
        return false;
    FUserHomePath = home;
    return true;
}

bool Controller::determineAppDataPath()
{
    // Required: an OEM without it throws OEM::OEMError.
    const OEM::Value& value = getOEM().value("Settings/AppDataPath");
    std::string sub = value.content().type() == OEM::vtString ? value.content().asString() : std::string();
    Files::normalizeSeparators(sub);
    const std::string data = Linux::localDataFolder();
    if (data.empty())
        return false;
    FUserDataPath = data;
    // With the data folder /home/ann/.local/share and the OEM value Maker/Product this gives
    // /home/ann/.local/share/Maker/Product. A value that is not a string adds nothing after the
    // separator.
    FAppUserDataPath = FUserDataPath + "/" + sub;
    return Files::createDirectories(FAppUserDataPath);
}

// ---- debug log ----

void Controller::applyDebugLogSettings()
{
    // Until the settings say whether there is a log file, start-up lines are held (bounded);
    // without one they go, and with no sink left log sites build no line at all.
    const auto dropHeldLog = [this] {
        if (!FHoldDispatcher)
            return;
        // Taken out of the multiplexer before the pointer is cleared, as the multiplexer needs it
        // to find the sink.
        FMultiplexDispatcher->remove(FHoldDispatcher);
        FHoldDispatcher.reset();
    };
    // Without settings no log file can be asked for: the start-up lines have nowhere to go.
    if (!FConfiguration) {
        dropHeldLog();
        return;
    }
    const bool enabled = isDebugLogEnabled();
    const std::string path = getDebugLogFileName();
    // An empty file name switches the log off just like the setting does, and either one also
    // closes a log file that is open.
    if (!enabled || path.empty()) {
        if (FFileDispatcher) {
            FMultiplexDispatcher->remove(FFileDispatcher);
            FFileDispatcher.reset();
        }
        dropHeldLog();
        return;
    }
    // The same file stays open, so applying unchanged settings does not interrupt the log. The
    // hold needs no care here: once a file dispatcher has been set, it is already gone.
    if (FFileDispatcher && FFileDispatcher->fileName() == path)
        return;
    if (FFileDispatcher) {
        FMultiplexDispatcher->remove(FFileDispatcher);
        FFileDispatcher.reset();
    }
    // insert reports false in second when the path is already in the set. Going from a.log to
    // b.log and back to a.log makes this false, false and then true, which tells the new
    // dispatcher that this run has written the file before.
    const bool writtenBefore = !FDebugLogFilesWritten.insert(path).second;
    FFileDispatcher = std::make_shared<Log::LogDispatcherFile>(path, writtenBefore);
    if (FHoldDispatcher) {
        // The held lines are written at once outside the hold's lock; the few that arrive
        // meanwhile follow under the multiplexer's, so that none is lost or comes out of order.
        FHoldDispatcher->moveTo(*FFileDispatcher);
        // The swap and the last move happen as one step, so a line logged by another thread goes
        // either to the hold before that move or to the file after it.
        FMultiplexDispatcher->replace(
            FHoldDispatcher, FFileDispatcher, [this] { FHoldDispatcher->moveTo(*FFileDispatcher); });
        FHoldDispatcher.reset();
        return;
    }
    FMultiplexDispatcher->add(FFileDispatcher);
    // A log opened later in the run misses the start-up lines: it still says what runs where,
    // on the storage at once.
    if (FFileDispatcher->hasFile()) {
        if (!FOEMPath.empty())
            LOG_DEBUG(this) << "Using OEM " << FOEMPath;
        logSystemInfo();
        FFileDispatcher->flush();
    }
}

bool Controller::isDebugLogEnabled() const
{
    // The user's entry wins whenever it exists, even when it is 0: a user can switch off a log
    // that the OEM file turns on. The OEM default counts only without an entry.
    if (FConfiguration) {
        if (const Configuration::ConfigValue* entry = FConfiguration->findNode("DebugLog"))
            return entry->getInt() != 0;
    }
    const OEM::Value* value = oemValue(FOEM.get(), "Settings/DebugLogDefault");
    return value && value->content().type() == OEM::vtBool && value->content().asBool();
}

std::string Controller::getDebugLogFileName() const
{
    if (FConfiguration) {
        // Returned as it stands, even if empty, and an empty name makes applyDebugLogSettings
        // close the log. Without an entry the file lies in the home folder, for example
        // /home/ann/debug.log.
        if (const Configuration::ConfigValue* entry = FConfiguration->findNode("DebugLogFile"))
            return entry->getString();
    }
    std::string name = "debug.log";
    if (oemValue(FOEM.get(), "Settings/DefaultDebugLogFileName"))
        name = oemText(FOEM.get(), "Settings/DefaultDebugLogFileName");
    std::string path = FUserHomePath + "/" + name;
    Files::normalizeSeparators(path);
    return path;
}

void Controller::setDebugLogEnabled(bool enabled)
{
    if (!programController || !programController->FConfiguration)
        return;
    // Changes the tree in memory and takes effect at once; the store sees it at the next
    // saveConfiguration.
    programController->FConfiguration->node("DebugLog").setInt(enabled ? 1 : 0);
    programController->applyDebugLogSettings();
}

void Controller::setDebugLogFileName(const std::string& path)
{
    if (!programController || !programController->FConfiguration)
        return;
    // The new name is applied right away, but while the log is disabled it only waits in the
    // settings.
    programController->FConfiguration->node("DebugLogFile").setString(path);
    programController->applyDebugLogSettings();
}

void Controller::setLanguage(const std::string& id)
{
    Translation::TranslationManager* manager = FTranslationManager.get();
    if (!manager || id == manager->currentLanguage())
        return;
    std::set<std::string> ids;
    manager->getTranslationIDs(ids);
    // An ID that is not loaded (nor its language without country) would leave no language at
    // all; the manager tells this controller of a change itself, which tells the listeners.
    const std::string language = id.substr(0, id.find('/'));
    // For en/us the part before the slash is en, and either of them being loaded is enough. An ID
    // without a slash is compared whole both times, since find then gives npos and substr keeps
    // the full text.
    if (!ids.count(id) && !ids.count(language))
        return;
    if (!manager->setLanguage(id))
        return;
    // Stored only after the manager has accepted the language, so a refused ID does not end up in
    // the settings.
    if (FConfiguration)
        FConfiguration->node("Language").setString(id);
}

// ---- settings with OEM defaults ----

namespace {

// OEM defaults lie below DefaultConfig under the same key as the setting. One of another type
// counts as absent, so callers can read the content without a further check.
const OEM::Value* oemDefault(const OEM::File* oem, const std::string& key, OEM::EType type)
{
    const OEM::Value* value = oemValue(oem, "DefaultConfig/" + key);
    return value && value->content().type() == type ? value : nullptr;
}

// Accepts a null tree, and treats an entry of another type as absent. A setting stored with the
// wrong type therefore falls through to the OEM default instead of being converted.
const Configuration::ConfigValue* entryOf(const Configuration::ConfigNode* tree, const std::string& key, int32_t type)
{
    const Configuration::ConfigValue* entry = tree ? tree->findNode(key) : nullptr;
    return entry && entry->type() == type ? entry : nullptr;
}

} // namespace

// Without a settings tree this says no even where the OEM file has a default, while
// getDefaultConfigInt would still return that default.
bool Controller::hasDefaultConfigInt(const std::string& key) const
{
    return FConfiguration && (entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtInteger)
                              || oemDefault(FOEM.get(), key, OEM::vtInt32));
}

// Takes the first match of user entry, OEM default and the caller's value. With 5 in the settings
// and 3 in the OEM file the result is 5; with the text "5" in the settings it is 3.
int32_t Controller::getDefaultConfigInt(const std::string& key, int32_t defaultValue) const
{
    if (auto* entry = entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtInteger))
        return entry->getInt();
    if (auto* value = oemDefault(FOEM.get(), key, OEM::vtInt32))
        return value->content().asInt();
    return defaultValue;
}

bool Controller::hasDefaultConfigString(const std::string& key) const
{
    return FConfiguration && (entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtString)
                              || oemDefault(FOEM.get(), key, OEM::vtString));
}

// An empty text in the settings is a valid entry and hides the OEM default.
std::string Controller::getDefaultConfigString(const std::string& key, const std::string& defaultValue) const
{
    if (auto* entry = entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtString))
        return entry->getString();
    if (auto* value = oemDefault(FOEM.get(), key, OEM::vtString))
        return value->content().asString();
    return defaultValue;
}

bool Controller::hasDefaultConfigFloat(const std::string& key) const
{
    return FConfiguration && (entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtFloat)
                              || oemDefault(FOEM.get(), key, OEM::vtFloat));
}

// There is no conversion between number types: an integer entry under this key is passed over and
// the OEM float or the caller's value is used.
float Controller::getDefaultConfigFloat(const std::string& key, float defaultValue) const
{
    if (auto* entry = entryOf(FConfiguration.get(), key, Configuration::ConfigValue::vtFloat))
        return entry->getFloat();
    if (auto* value = oemDefault(FOEM.get(), key, OEM::vtFloat))
        return value->content().asFloat();
    return defaultValue;
}

// ---- listeners ----

void Controller::registerEventHandler(ControllerEventHandler* handler)
{
    // Outside a notification the set may change directly. During one it is being walked, and an
    // insertion or removal could upset that walk, so the change is noted and endNotification
    // carries it out.
    if (FNotificationDepth == 0) {
        FEventHandlers.insert(handler);
        return;
    }
    // Registering again cancels a removal noted earlier in the same notification. A listener still
    // in the main set needs no new entry, so the set of additions holds only listeners that are
    // not in the main one.
    FEventHandlersToRemove.erase(handler);
    if (!FEventHandlers.count(handler))
        FEventHandlersToAdd.insert(handler);
}

void Controller::unregisterEventHandler(ControllerEventHandler* handler)
{
    if (FNotificationDepth == 0) {
        FEventHandlers.erase(handler);
        return;
    }
    // The mirror of registering: a listener added during this notification is simply forgotten,
    // and one from the main set is marked for removal, so no listener is in both waiting sets.
    FEventHandlersToAdd.erase(handler);
    if (FEventHandlers.count(handler))
        FEventHandlersToRemove.insert(handler);
}

bool Controller::isEventHandlerRegistered(const ControllerEventHandler* handler) const
{
    auto* key = const_cast<ControllerEventHandler*>(handler);
    // Answers as if the waiting changes were already made: a listener marked for removal counts as
    // gone and one waiting to be added as present. The cast above serves the lookup only, as the
    // sets hold non-const pointers.
    return (FEventHandlers.count(key) && !FEventHandlersToRemove.count(key)) || FEventHandlersToAdd.count(key);
}

void Controller::notifyEventHandlers(void (ControllerEventHandler::*operation)())
{
    notifyEventHandlers<ControllerEventHandler>([operation](ControllerEventHandler& handler) { (handler.*operation)(); });
}

void Controller::notifyEventHandlersWithText(void (ControllerEventHandler::*operation)(const std::string&),
                                             const std::string& text)
{
    // A listener may change or destroy the string it was called with, for instance when the text
    // is a member of its own. The copy keeps the same text for the listeners that follow.
    const std::string copy = text;
    notifyEventHandlers<ControllerEventHandler>(
        [operation, &copy](ControllerEventHandler& handler) { (handler.*operation)(copy); });
}

void Controller::endNotification()
{
    // Notifications can nest when a listener triggers another one. The inner end takes the depth
    // from 2 to 1 and returns, because the outer walk still uses the set; the outer end takes it
    // to 0 and applies the waiting changes.
    if (--FNotificationDepth > 0)
        return;
    FNotificationDepth = 0;
    // The two waiting sets have no listener in common, so adding before removing gives the same
    // result as the other way round.
    for (ControllerEventHandler* handler : FEventHandlersToAdd)
        FEventHandlers.insert(handler);
    for (ControllerEventHandler* handler : FEventHandlersToRemove)
        FEventHandlers.erase(handler);
    FEventHandlersToAdd.clear();
    FEventHandlersToRemove.clear();
}

// ---- single instance, search folders ----

void Controller::initSingleInstance()
{
    const OEM::Value* value = oemValue(FOEM.get(), "Settings/SingleInstanceID");
    // Without an ID in the OEM file, or with the check switched off, several instances may run
    // side by side.
    if (!value || !isSingleInstanceEnabled())
        return;
    FSingleInstance = std::make_unique<ControllerSingleInstance>(
        value->content().type() == OEM::vtString ? value->content().asString() : std::string());
    // The first instance keeps the object as a member, so it lives until the controller is
    // destroyed.
    if (FSingleInstance->isFirstInstance())
        return;
    LOG_WARNING(this) << "Another instance found.";
    // The first instance is signalled while the object still exists; it is released and the log
    // flushed by hand because _Exit runs no destructors. That also means this process does not
    // save its settings over those of the first one. Code 0 marks a second start as normal.
    FSingleInstance->signalFirstInstance();
    FSingleInstance.reset();
    if (auto root = Log::rootDispatcher())
        root->flush();
    std::_Exit(0);
}

std::u16string Controller::findFileInSearchPath(const std::u16string& name) const
{
    // Folders are tried in the order of the list, so an earlier one hides a file of the same name
    // in a later one. The result is the joined path, or an empty text if no folder has the file.
    for (const std::u16string& folder : FSearchPaths) {
        std::u16string candidate = folder + u"/" + name;
        Files::normalizeSeparators(candidate);
        if (Files::isFile(Utils::toUTF8(candidate)))
            return candidate;
    }
    return {};
}

std::u16string Controller::findDirectoryInSearchPath(const std::u16string& name) const
{
    for (const std::u16string& folder : FSearchPaths) {
        std::u16string candidate = folder + u"/" + name;
        Files::normalizeSeparators(candidate);
        // A plain file of that name does not count, so the search goes on to the next folder.
        if (Files::isDirectory(Utils::toUTF8(candidate)))
            return candidate;
    }
    return {};
}
