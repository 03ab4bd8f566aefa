/*
 * Loads a folder of language files with its Lua helpers, keeps one language current and answers
 * text lookups from it or from its fallbacks. A lookup may run Lua code through evaluateCode, and
 * that code can come back through "expand" into call and getString, so lookups nest. Results live
 * in a ring of reused strings, which is why callers get references that expire. Limits on lookups
 * and bytes are counted per outermost lookup, between enterLookup and leaveLookup. After startup a
 * language still has to be set; until then getString gives an empty text.
 */
#include "application/src/Translation/TranslationManager.h"

#include "application/src/Translation/DeliveredFunctions.h"
#include "application/src/Translation/LanguageIDs.h"
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TranslationEventHandler.h"
#include "application/src/Translation/XMLText.h"
#include "foundation/src/Files/DirectoryEntry.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/src/Utils/Regex.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <tinyxml.h>

#include <sstream>
#include <vector>

namespace Translation {

namespace {

    const char* const LngPattern = "^[a-z0-9_]+[.]lng$";
    // Nested code evaluations beyond this many get a marker from "expand".
    constexpr size_t MaxLuaNesting = 10;

    // Shared by loading and saving, so that both agree on which files of a folder are language
    // files; saving deletes files on the strength of this match.
    Utils::Regex lngRegex()
    {
        Utils::Regex regex;
        (void)regex.compile(LngPattern, false, true);
        return regex;
    }

    // Gives "pt/br" for "pt_br.lng". It has to stay the counterpart of fileNameOf: loading
    // compares its result with the ID inside the file, and saving uses it to decide which files
    // are stale.
    std::string fileIDOf(const std::string& name)
    {
        std::string id = Utils::toLowerLocale(name.substr(0, name.find('.')));
        for (char& c : id)
            if (c == '_')
                c = '/';
        return id;
    }

    std::string fileNameOf(const std::string& id)
    {
        std::string name = id;
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name + ".lng";
    }

    bool readFile(const std::string& path, std::string& text)
    {
        Files::File file(path);
        return file.open(false) && readAll(file, text);
    }

    // Whether the text is well-formed UTF-8 of at most MaxDisplayBytes.
    bool isDisplayable(const std::string& text)
    {
        if (text.size() > TranslationManager::MaxDisplayBytes)
            return false;
        char32_t codePoint = 0;
        // Goes from sequence to sequence; a decoded length of 0 means that no well-formed sequence
        // starts here.
        for (size_t at = 0; at < text.size();) {
            const size_t length = Utils::decodeUTF8At(text, at, codePoint);
            if (length == 0)
                return false;
            at += length;
        }
        return true;
    }

    // The text with each byte that begins no well-formed UTF-8 sequence replaced by U+FFFD (the
    // window toolkit's conversion would end the text there), cut with a mark beyond
    // MaxDisplayBytes.
    std::string displayable(const std::string& text)
    {
        static const std::string Replacement = "\xEF\xBF\xBD";
        std::string result;
        result.reserve(std::min(text.size(), TranslationManager::MaxDisplayBytes) + 32);
        char32_t codePoint = 0;
        for (size_t at = 0; at < text.size();) {
            const size_t length = Utils::decodeUTF8At(text, at, codePoint);
            const size_t bytes = length == 0 ? Replacement.size() : length;
            // Checked before anything is appended, so a cut never splits a sequence. The mark
            // itself comes on top of the limit. A bad byte counts with the three bytes of its
            // replacement.
            if (result.size() + bytes > TranslationManager::MaxDisplayBytes) {
                result += LUA::LUAVM::ResultCutMark;
                break;
            }
            if (length == 0)
                result += Replacement;
            else
                result.append(text, at, length);
            // After a bad byte only that byte is skipped, so a well-formed sequence right behind
            // it is still found.
            at += length == 0 ? 1 : length;
        }
        return result;
    }

} // namespace

// The handler may be null: each notification checks for it. It is not deleted here and has to
// outlive its use by the manager.
TranslationManager::TranslationManager(TranslationEventHandler* handler)
    : FEventHandler(handler)
{
}

TranslationManager::~TranslationManager()
{
    // Translations go before the ring and the Lua state they refer to.
    FCurrentTranslation = nullptr;
    FTranslations.clear();
}

// Hands out the next string of the ring, emptied, for the caller to fill. Its final size is
// unknown at that moment, so it is measured when the following slot is taken. A text returned
// earlier is overwritten once the ring comes round to it, or freed sooner by trimResults.
std::string& TranslationManager::takeResultSlot()
{
    // The slot taken last has been filled by now.
    accountResult(FResultCounter % ResultRingSize);
    ++FResultCounter;
    const size_t index = FResultCounter % ResultRingSize;
    std::string& slot = FResults[index];
    // A cleared text keeps its memory: a long one would stay held by the ring.
    if (slot.capacity() > 256)
        std::string().swap(slot);
    else
        slot.clear();
    // Measured again after the clearing, so that memory just released does not count against the
    // limit checked next.
    accountResult(index);
    if (FResultStoreBytes > MaxResultStoreBytes)
        trimResults(index);
    return slot;
}

// Replaces the slot's old share of the total by its present one: with a total of 1000 and a slot
// that grew from 300 to 500, the total becomes 1200. Capacity is counted and not length, since it
// is the memory held that matters.
void TranslationManager::accountResult(size_t index)
{
    const size_t bytes = FResults[index].capacity();
    FResultStoreBytes = FResultStoreBytes - FResultBytes[index] + bytes;
    FResultBytes[index] = bytes;
}

void TranslationManager::trimResults(size_t newest)
{
    // Oldest first; the newest two stay, since an expansion in progress holds at most the
    // text made last until it copies it.
    for (size_t step = 1; step + 1 < ResultRingSize && FResultStoreBytes > MaxResultStoreBytes; ++step) {
        // The slot after the newest is the oldest. In a ring of 8 with the newest at 5, the steps
        // visit 6, 7, 0, 1, 2 and 3, leaving 4 and 5 alone.
        const size_t index = (newest + step) % ResultRingSize;
        if (FResultBytes[index] == 0)
            continue;
        std::string().swap(FResults[index]);
        FResultStoreBytes -= FResultBytes[index];
        // Recorded as 0, although an empty string may report a small capacity of its own, so that
        // later passes skip the slot until accountResult measures it again.
        FResultBytes[index] = 0;
    }
}

// Only the outermost lookup clears the counters; nested ones use up the same allowance. The depth
// goes up even when the answer is false, so a refused lookup needs its leaveLookup as well.
bool TranslationManager::enterLookup()
{
    if (FLookupDepth++ == 0) {
        FRequestLookups = 0;
        FRequestBytes = 0;
        FLuaVM.enterRun();
    }
    return ++FRequestLookups <= MaxRequestLookups;
}

void TranslationManager::leaveLookup()
{
    if (--FLookupDepth == 0)
        FLuaVM.leaveRun();
}

bool TranslationManager::chargeBytes(size_t bytes)
{
    // Outside a lookup (a token expanded on its own) there is no request to charge.
    if (FLookupDepth == 0)
        return true;
    // The sum only grows until the next outermost lookup, so once the limit is passed, each later
    // charge of that request fails too.
    FRequestBytes += bytes;
    return FRequestBytes <= MaxRequestBytes;
}

// Starts from an empty manager and leaves an empty one when it answers false. The handler is told
// only on success, when the set of translations is final.
bool TranslationManager::startup(const std::string& folder, bool createDefault)
{
    reset();
    FTranslationPath = folder;
    bool usable = true;
    loadFunctions(folder, createDefault, usable);
    if (!usable)
        return false;
    loadFolder(folder);
    // Has to wait until the whole folder is read: a file may name a parent that is loaded after
    // it.
    dropCyclicTranslations();
    if (FTranslations.empty() && createDefault)
        FTranslations["en"] = std::make_unique<Translation>(*this, LanguageInfo("en", "English", "English"));
    if (FTranslations.empty()) {
        reset();
        return false;
    }
    if (FEventHandler)
        FEventHandler->translationsChanged();
    return true;
}

// Leaves the Lua state with either the folder's helpers or the delivered ones, then registers
// "expand" as the way back from Lua into this manager. When usable becomes false, the manager has
// already been reset and startup must not go on.
void TranslationManager::loadFunctions(const std::string& folder, bool createDefault, bool& usable)
{
    Files::File functions(folder + "/functions.lua");
    // Without a script of its own (none, or an empty one) a folder's texts get the helpers the
    // programs ship: they are written for them.
    if (!functions.open(false) || functions.size() == 0) {
        (void)FLuaVM.loadCode(std::string(deliveredFunctions()));
    } else if (!FLuaVM.loadCode(functions)) {
        // Texts of a folder whose helpers cannot load (a loop, an error, byte code) would fail
        // wherever they use them: the folder is passed over, so that another one is taken; when
        // it is the last resort, its texts get the delivered helpers.
        if (!createDefault) {
            LOG_ERROR(this) << "The translations in " << folder << " are not used: its functions.lua failed";
            reset();
            usable = false;
            return;
        }
        LOG_ERROR(this) << "The functions.lua in " << folder
                        << " failed (see above); the delivered helper functions are used";
        FLuaVM.reset();
        (void)FLuaVM.loadCode(std::string(deliveredFunctions()));
    }
    (void)FLuaVM.registerFunction(this, "expand");
}

void TranslationManager::loadFolder(const std::string& folder)
{
    // A broken file costs only itself: the programs start with the texts that can be read.
    const Utils::Regex regex = lngRegex();
    for (Files::DirectoryEntry entry(folder); !entry.name().empty(); entry.next()) {
        const std::string name = entry.name();
        if (!regex.match(name))
            continue;
        const std::string fileID = fileIDOf(name);
        std::string text;
        if (!readFile(entry.fullPath(), text)) {
            LOG_ERROR(this) << "Could not open " << name;
            continue;
        }
        TiXmlDocument document;
        if (!parseXML(text, document)) {
            LOG_ERROR(this) << "Could not load XML from " << name;
            continue;
        }
        const TiXmlElement* root = document.FirstChildElement();
        TranslationInfo info;
        // The description is read on its own first, so that a wrong or duplicate ID is noticed
        // before the strings are parsed.
        if (!root || !info.readFromXML(*root)) {
            LOG_ERROR(this) << "Could not read translation info from " << name;
            continue;
        }
        // A copy of another language's file (en.lng saved as fr.lng) would stand for a language
        // it does not hold.
        if (info.FID != fileID) {
            LOG_ERROR(this) << "File " << name << " contains language ID " << info.FID << " - expected "
                            << fileID << "; the file is skipped";
            continue;
        }
        // The file met first in the directory keeps the ID.
        if (FTranslations.count(info.FID) != 0) {
            LOG_ERROR(this) << "Duplicate translation ID " << info.FID << "; " << name << " is skipped";
            continue;
        }
        auto translation = std::make_unique<Translation>(*this);
        if (!translation->loadFromXML(*root)) {
            LOG_ERROR(this) << "Could not load translation from " << name << "; the file is skipped";
            continue;
        }
        FTranslations[info.FID] = std::move(translation);
    }
}

void TranslationManager::dropCyclicTranslations()
{
    // The IDs are collected before anything is erased. With a and b naming each other as parent,
    // erasing a at once would break the circle and b would no longer be recognised; erasing would
    // also invalidate the loop's iterator.
    std::vector<std::string> cyclic;
    for (const auto& [id, translation] : FTranslations)
        if (translation->hasCyclicParentChain())
            cyclic.push_back(id);
    for (const std::string& id : cyclic) {
        LOG_ERROR(this) << "Translation " << id << " has a cyclic ParentID chain";
        FTranslations.erase(id);
    }
}

bool TranslationManager::addTranslation(const LanguageInfo& info)
{
    if (FTranslations.count(info.FID) != 0) {
        LOG_ERROR(this) << "Translation ID " << info.FID << " already exists";
        return false;
    }
    FTranslations[info.FID] = std::make_unique<Translation>(*this, info);
    return true;
}

bool TranslationManager::removeTranslation(const std::string& id)
{
    const auto found = FTranslations.find(id);
    if (found == FTranslations.end())
        return false;
    // Has to be found out before the erase, which destroys the object that FCurrentTranslation may
    // point to.
    const bool wasCurrent = found->second.get() == FCurrentTranslation;
    FTranslations.erase(found);
    if (wasCurrent) {
        // Cleared before the handler can be called from setLanguage. If there is no "en" either,
        // no language is current afterwards.
        FCurrentTranslation = nullptr;
        (void)setLanguage("en");
    }
    return true;
}

Translation* TranslationManager::getTranslation(const std::string& id) const
{
    const auto found = FTranslations.find(id);
    return found == FTranslations.end() ? nullptr : found->second.get();
}

void TranslationManager::getTranslationIDs(std::set<std::string>& ids) const
{
    ids.clear();
    for (const auto& [id, translation] : FTranslations)
        ids.insert(id);
}

// Tries the ID as given, then the part before the slash: "pt/br" falls back to "pt", and
// FCurrentLanguage then holds "pt", the one found. The shortened ID has no slash, so this recurses
// at most once and the handler is told once per request, also when nothing is found. IDs are
// compared exactly, without case mapping.
bool TranslationManager::setLanguage(const std::string& id)
{
    if (Translation* translation = getTranslation(id)) {
        FCurrentTranslation = translation;
        FCurrentLanguage = id;
        if (FEventHandler)
            FEventHandler->languageChanged();
        return true;
    }
    if (const auto slash = id.find('/'); slash != std::string::npos)
        return setLanguage(id.substr(0, slash));
    FCurrentTranslation = nullptr;
    FCurrentLanguage.clear();
    if (FEventHandler)
        FEventHandler->languageChanged();
    return false;
}

bool TranslationManager::setAnyLanguage()
{
    if (FTranslations.empty())
        return false;
    return setLanguage(FTranslations.begin()->first);
}

bool TranslationManager::setUserLanguage() { return setLanguage(getUserLanguageID()); }

bool TranslationManager::setSystemLanguage() { return setLanguage(getSystemLanguageID()); }

// Asks in the same order as getString: the current translation with its parents, its base
// language, then English. The two have to be kept in step.
bool TranslationManager::hasString(const std::string& id) const
{
    if (!FCurrentTranslation)
        return false;
    if (FCurrentTranslation->hasString(id))
        return true;
    if (!FFallbackEnabled)
        return false;
    const std::string& language = FCurrentTranslation->info().FISOLanguageID;
    // These differ when the current language is a regional one, such as "pt/br" with the language
    // "pt". When they are equal, the base is the current translation, which has been asked
    // already.
    if (language != FCurrentLanguage) {
        const Translation* base = getTranslation(language);
        if (base && base->hasString(id))
            return true;
    }
    if (language == "en")
        return false;
    const Translation* english = getTranslation("en");
    return english && english->hasString(id);
}

const std::string& TranslationManager::getString(const std::string& id, const VariableSet& vars)
{
    if (!FCurrentTranslation)
        return FEmptyText;
    // With the fallback off, the current translation answers even for an ID it lacks.
    if (FFallbackEnabled == false || FCurrentTranslation->hasString(id))
        return FCurrentTranslation->getString(id, vars);
    const std::string language = FCurrentTranslation->info().FISOLanguageID;
    Translation* from = nullptr;
    if (language != FCurrentLanguage) {
        Translation* base = getTranslation(language);
        if (base && base->hasString(id))
            from = base;
    }
    if (!from && language != "en") {
        Translation* english = getTranslation("en");
        if (english && english->hasString(id))
            from = english;
    }
    // No candidate holds the ID, so the current translation supplies its marker for a missing
    // text.
    if (!from)
        return FCurrentTranslation->getString(id, vars);
    if (FDefinitionEnabled || FSamplingEnabled)
        (void)FCurrentTranslation->getString(id, vars); // recorded under the current language
    return from->getString(id, vars);
}

// Gives a text fit for showing. Failed code is noticed by comparing FFailedRuns before and after,
// which also catches failures in nested evaluations; the ID with a mark then replaces the whole
// text. A good text is returned as it is, without using another slot.
const std::string& TranslationManager::getDisplayString(const std::string& id, const VariableSet& vars)
{
    const uint64_t failedBefore = FFailedRuns;
    const std::string& text = getString(id, vars);
    if (FFailedRuns == failedBefore && isDisplayable(text))
        return text;
    // Made before the slot is taken: the text may be the newest slot, which stays meanwhile.
    std::string shown = FFailedRuns == failedBefore ? displayable(text) : id + DisplayFailureMark;
    std::string& slot = takeResultSlot();
    slot = std::move(shown);
    return slot;
}

// Steps through the chain that starts at the current language; an empty argument asks for its
// first element. With "pt/br" current, successive calls give "pt/br", "pt", "en" and then an empty
// string. A language outside the chain also gives an empty string.
std::string TranslationManager::nextFallbackLanguage(const std::string& lang) const
{
    if (lang.empty())
        return FCurrentLanguage;
    std::string element = FCurrentLanguage;
    // The chain has at most three elements (pt/br, pt, en); the bound only guards odd IDs.
    for (int step = 0; !element.empty() && step < 8; ++step) {
        std::string next;
        if (const auto cut = element.find_first_of("/_"); cut != std::string::npos)
            next = element.substr(0, cut);
        else if (element != "en")
            next = "en";
        if (element == lang)
            return next;
        element = next;
    }
    return {};
}

// Runs one piece of code with its variables in the Lua table Vars and returns the outcome in a
// result slot. Each failure, including a request already over a limit, raises FFailedRuns, which
// getDisplayString relies on.
const std::string& TranslationManager::evaluateCode(std::string code, const VariableSet& vars)
{
    std::string result;
    // The rest of a request that passed a limit fails at once, without its variables written
    // out for each of a million pieces.
    if (FLuaVM.breached(result)) {
        ++FFailedRuns;
    } else {
        // Vars holds the global variables and the request's, the request's winning.
        std::ostringstream text;
        text << "Vars = { }\n";
        FGlobalVariables.writeLuaFields(text);
        vars.writeLuaFields(text);
        text << code << "\n";
        // While the code runs, call takes the top of this stack as the variables for texts the
        // code expands. Pop takes the entry off again even if an exception leaves the block; a
        // leftover entry would give later calls wrong variables and count as nesting.
        FVariableStack.push_back(vars);
        struct Pop {
            std::deque<VariableSet>& stack;
            ~Pop() { stack.pop_back(); }
        } pop { FVariableStack };
        if (!FLuaVM.oneShotFunction(text.str(), result))
            ++FFailedRuns;
    }
    // Filled only now: code that takes many result slots cannot overwrite its own result.
    std::string& slot = takeResultSlot();
    // Over the byte limit the slot stays empty, so the result is an empty text.
    if (chargeBytes(result.size()))
        slot = std::move(result);
    return slot;
}

// Serves "expand" from Lua. The stack has one entry per evaluation in progress: with 10 a text is
// still expanded, with 11 the marker is returned, which ends texts that keep expanding one another
// through code.
LUA::LUAValue TranslationManager::call(const std::vector<LUA::LUAValue>& arguments)
{
    if (FVariableStack.size() > MaxLuaNesting)
        return LUA::LUAValue::text("[Too many recursive lua calls]");
    // A missing first argument, or one that is not text, is looked up as the empty ID.
    const std::string id = !arguments.empty() && arguments[0].FType == LUA::lvtText ? arguments[0].FText : std::string();
    const VariableSet& vars = FVariableStack.empty() ? FNoVariables : FVariableStack.back();
    return LUA::LUAValue::text(getString(id, vars));
}

// Returns to the state before startup, except for the handler and the switches, which keep their
// values. The ring is freed too, so references to earlier results must not be used afterwards.
void TranslationManager::reset()
{
    FCurrentTranslation = nullptr;
    FCurrentLanguage.clear();
    FTranslations.clear();
    FGlobalVariables.clear();
    FLuaVM.reset();
    FSamples.clear();
    for (std::string& slot : FResults)
        std::string().swap(slot);
    FResultBytes.fill(0);
    FResultStoreBytes = 0;
    // Even an empty string may report some capacity, so the total is built up from measured values
    // and not left at 0.
    for (size_t index = 0; index < ResultRingSize; ++index)
        accountResult(index);
    FResultCounter = 0;
    FTranslationPath.clear();
}

bool TranslationManager::saveTranslations(const std::string& folder)
{
    // Without this, an empty manager would write nothing and then delete the folder's language
    // files as stale.
    if (FTranslations.empty())
        return false;
    // The documents are first built in memory, so a translation that cannot be saved ends the call
    // before a file on disk is touched.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [id, translation] : FTranslations) {
        TiXmlDocument document;
        document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "yes"));
        TiXmlElement root("Translation");
        if (!translation->saveToXML(root))
            return false;
        document.InsertEndChild(root);
        files.emplace_back(folder + "/" + fileNameOf(id), printXML(document));
    }
    for (const auto& [path, text] : files) {
        Files::File file(path);
        // The result of closing counts as well, since a write error may only show there.
        if (!file.create(false) || !writeAll(file, text) || !file.close()) {
            LOG_ERROR(this) << "Could not write " << path;
            return false;
        }
    }
    // Stale files go last, after the new ones are written, so a failed write deletes none of them.
    // If "de" is no longer loaded, de.lng is removed; names outside the pattern, such as
    // functions.lua, stay.
    const Utils::Regex regex = lngRegex();
    for (Files::DirectoryEntry entry(folder); !entry.name().empty(); entry.next()) {
        if (!regex.match(entry.name()) || FTranslations.count(fileIDOf(entry.name())) != 0)
            continue;
        if (!Files::deleteFile(entry.fullPath()))
            return false;
    }
    return true;
}

void TranslationManager::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FDefinitionEnabled", FDefinitionEnabled)
        .member("FSamplingEnabled", FSamplingEnabled)
        .member("FSamplesPerString", FSamplesPerString)
        .member("FGlobalVariables", FGlobalVariables)
        .member("FCurrentTranslation", FCurrentTranslation != nullptr)
        .member("FCurrentLanguage", FCurrentLanguage);
}

} // namespace Translation
