// Translation::TranslationManager: every translation of the translation folder, the current
// language, the global text variables and the Lua state; turns a string ID and a variable set
// into the text of the current language, falling back to the language without country and
// then to English. Runs on one thread (the GUI thread); results are references into a ring of
// 512 texts, bounded in bytes as well, that callers copy at once.
//
// The owning controller feeds the switches (definitions, sampling, samples per string,
// fallback) and the language preference from its settings; until that framework exists,
// callers set them through the setters here.
#pragma once

#include "application/src/LUA/LUACallback.h"
#include "application/src/LUA/LUAVM.h"
#include "application/src/Translation/StringDefinition.h"
#include "application/src/Translation/StringSamples.h"
#include "application/src/Translation/Translation.h"
#include "application/src/VariableSet.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Utils {
class SequentialInStream;
class SequentialOutStream;
}

namespace Translation {

class LanguageInfo;
class TranslationEventHandler;

class TranslationManager : public LUA::LUACallback {
public:
    static constexpr size_t ResultRingSize = 512;

    /// handler: told about changes; not owned, may be null.
    explicit TranslationManager(TranslationEventHandler* handler = nullptr);
    ~TranslationManager() override;
    TranslationManager(const TranslationManager&) = delete;
    TranslationManager& operator=(const TranslationManager&) = delete;

    /// Resets, then runs folder/functions.lua and loads every .lng file of the folder. A folder
    /// without functions.lua, or with an empty one, gets the delivered helper functions. When
    /// functions.lua fails, the folder is passed over (false), or with createDefault loaded with
    /// the delivered helper functions instead. A broken file costs only itself: one that cannot
    /// be read, is no XML, has no valid header, names another language than its file name, holds
    /// no strings section, or whose ID is loaded already is skipped (logged); a text that does not
    /// parse is left out alone (Translation::loadFromXML). A translation whose ParentID chain
    /// leads back to itself is dropped. With createDefault an empty "en" stands in for an empty
    /// folder. True when a translation is loaded.
    bool startup(const std::string& folder, bool createDefault);

    bool addTranslation(const LanguageInfo& info);
    bool removeTranslation(const std::string& id);
    Translation* getTranslation(const std::string& id) const;
    void getTranslationIDs(std::set<std::string>& ids) const;
    const std::map<std::string, std::unique_ptr<Translation>>& translations() const { return FTranslations; }

    /// Chooses the translation of the ID, else of its language without country; on failure
    /// there is no current translation. Always tells languageChanged once.
    bool setLanguage(const std::string& id);
    bool setAnyLanguage();
    bool setUserLanguage();
    bool setSystemLanguage();
    Translation* currentTranslation() const { return FCurrentTranslation; }
    const std::string& currentLanguage() const { return FCurrentLanguage; }

    bool hasString(const std::string& id) const;
    /// The text of the ID in the current language; the empty text without one.
    const std::string& getString(const std::string& id, const VariableSet& vars);
    const std::string& getString(const std::string& id) { return getString(id, FNoVariables); }
    /// The text of the ID as windows and messages show it: when code run for it failed (an
    /// error, a limit, a text that does not compile), the ID followed by DisplayFailureMark, so
    /// that no interpreter message reaches a user.
    /// Its bytes that begin no well-formed UTF-8 sequence show as U+FFFD, and beyond
    /// MaxDisplayBytes it is cut (at a character's start) and marked with LUA::LUAVM::ResultCutMark:
    /// a window lays out what it is given, however long.
    const std::string& getDisplayString(const std::string& id, const VariableSet& vars);
    static constexpr const char* DisplayFailureMark = " (text could not be shown)";
    static constexpr size_t MaxDisplayBytes = 64u << 10;

    /// The language after lang in the fallback chain of the current language (pt/br, pt,
    /// en); the current language for an empty lang; empty after the last or for a language
    /// not in the chain.
    std::string nextFallbackLanguage(const std::string& lang) const;

    /// Runs the code after the preambles of the global variables and of vars and answers its
    /// result as text: the error message when it fails while running, the empty text when it
    /// does not compile.
    const std::string& evaluateCode(std::string code, const VariableSet& vars);
    /// Lua's "expand": the text of the ID in the first argument with the variables of the
    /// innermost code evaluation.
    LUA::LUAValue call(const std::vector<LUA::LUAValue>& arguments) override;

    /// Deletes translations, global variables, samples and the Lua state's contents; keeps
    /// definitions and the switches. Tells nobody.
    void reset();
    /// Writes every translation as folder/<id with "_" for "/">.lng, then deletes the other
    /// .lng files of the folder. False when nothing is loaded or anything fails.
    bool saveTranslations(const std::string& folder);

    // Definitions and samples of the translators' aids.
    void recordUse(const std::string& id, const VariableSet& vars);
    void recordSample(const std::string& id, const VariableSet& vars);
    bool writeDefinitions(Utils::SequentialOutStream& stream) const;
    bool readDefinitions(Utils::SequentialInStream& stream);
    bool writeSamples(Utils::SequentialOutStream& stream) const;
    bool readSamples(Utils::SequentialInStream& stream);
    void regenerateSamples();
    void removeString(const std::string& id);
    size_t getSampleCount(const std::string& id) const;
    const VariableSet* getSample(const std::string& id, size_t index) const;
    const std::map<std::string, std::unique_ptr<StringDefinition>>& definitions() const { return FDefinitions; }

    VariableSet& globalVariables() { return FGlobalVariables; }
    const VariableSet& globalVariables() const { return FGlobalVariables; }
    bool definitionEnabled() const { return FDefinitionEnabled; }
    void setDefinitionEnabled(bool enabled) { FDefinitionEnabled = enabled; }
    bool samplingEnabled() const { return FSamplingEnabled; }
    void setSamplingEnabled(bool enabled) { FSamplingEnabled = enabled; }
    int32_t samplesPerString() const { return FSamplesPerString; }
    void setSamplesPerString(int32_t count) { FSamplesPerString = count; }
    bool fallbackEnabled() const { return FFallbackEnabled; }
    void setFallbackEnabled(bool enabled) { FFallbackEnabled = enabled; }
    const std::string& translationPath() const { return FTranslationPath; }
    void setTranslationPath(const std::string& path) { FTranslationPath = path; }
    LUA::LUAVM& luaVM() { return FLuaVM; }

    /// The next slot of the result ring, emptied. The ring holds at most MaxResultStoreBytes
    /// besides its two newest texts: beyond that the oldest are emptied first, so a result
    /// stays intact while up to 511 further slots are taken and that bound is kept.
    std::string& takeResultSlot();
    static constexpr size_t MaxResultStoreBytes = 4u << 20;
    /// Bytes the result ring holds.
    size_t resultStoreBytes() const { return FResultStoreBytes; }

    /// Work limits of one request (a lookup with everything it expands): texts that refer to
    /// other texts many times over could otherwise grow without bound ("$[B]$[B]..." where B
    /// is "$[C]$[C]..."). Beyond them a reference gives the depth marker, and joined texts and
    /// code results stay empty. All code one request runs shares one budget of the Lua state.
    static constexpr uint32_t MaxRequestLookups = 10000;
    static constexpr size_t MaxRequestBytes = 16u << 20;
    /// Called by every string lookup: false when the request has used up its lookups.
    bool enterLookup();
    void leaveLookup();
    /// Called with the size of every joined text and code result: false when the request has
    /// produced too much.
    bool chargeBytes(size_t bytes);

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void loadFunctions(const std::string& folder, bool createDefault, bool& usable);
    void loadFolder(const std::string& folder);
    void accountResult(size_t index);
    void trimResults(size_t newest);
    void dropCyclicTranslations();
    void trimSamples(StringSamples& samples) const;

    VariableSet FNoVariables;
    std::string FEmptyText;
    bool FDefinitionEnabled = false;
    bool FSamplingEnabled = false;
    int32_t FSamplesPerString = 25;
    VariableSet FGlobalVariables;
    Translation* FCurrentTranslation = nullptr; // not owned
    std::string FCurrentLanguage;
    std::map<std::string, std::unique_ptr<StringDefinition>> FDefinitions;
    std::map<std::string, std::unique_ptr<Translation>> FTranslations;
    LUA::LUAVM FLuaVM;
    std::array<std::string, ResultRingSize> FResults;
    uint32_t FResultCounter = 0;
    std::array<size_t, ResultRingSize> FResultBytes {}; // each slot's capacity when last seen
    size_t FResultStoreBytes = 0;
    uint64_t FFailedRuns = 0; // code evaluations that failed
    std::map<std::string, std::unique_ptr<StringSamples>> FSamples;
    // A deque: references to its entries survive pushes of nested evaluations.
    std::deque<VariableSet> FVariableStack;
    std::string FTranslationPath;
    TranslationEventHandler* FEventHandler; // not owned
    bool FFallbackEnabled = true;
    int32_t FLookupDepth = 0;
    uint32_t FRequestLookups = 0;
    size_t FRequestBytes = 0;
};

} // namespace Translation
