/*
 * Holds one translation's strings and answers requests for them. Texts are parsed once, on adding
 * or loading, and getString expands the stored tree, looking through the parent chain, then the
 * manager's fallback languages, and ending in a marker text. FCallStackIDs holds the IDs being
 * expanded in this translation and stops strings that refer to themselves. Texts that do not parse
 * on loading are kept as source in FUnparsedSources, so that saving writes them back.
 */
#include "application/src/Translation/Translation.h"

#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TokenLiteral.h"
#include "application/src/Translation/Tokenize.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <tinyxml.h>

namespace Translation {

namespace {

    const std::string RecursionError1 = "[RECURSION ERROR #1]";
    const std::string RecursionError2 = "[RECURSION ERROR #2]";
    const std::string RefusedText = "[REFUSED CODE]";
    // IDs in progress beyond this many refuse a further nested reference.
    constexpr size_t MaxCallDepth = 50;

    // None when the text does not parse, or when its code has outside text pasted into it
    // (pastesIntoCode set): a name from a medium would run as code. Code reads variables
    // through Vars, as values.
    std::unique_ptr<StringEntry> makeEntry(
        Translation* owner, const std::string& id, const std::string& text, bool& pastesIntoCode)
    {
        pastesIntoCode = false;
        // A NUL (a "&#0;" in the file) would end the text where it stands, unseen.
        if (text.find('\0') != std::string::npos)
            return nullptr;
        auto root = tokenize(owner, text.c_str(), '\0');
        if (!root)
            return nullptr;
        if (codeHoldsGroups(*root)) {
            pastesIntoCode = true;
            return nullptr;
        }
        auto entry = std::make_unique<StringEntry>();
        entry->FTranslation = owner;
        entry->FID = id;
        entry->FRoot = std::move(root);
        entry->FSource = text;
        return entry;
    }

} // namespace

// The manager is kept by pointer and must outlive the translation.
Translation::Translation(TranslationManager& manager)
    : FManager(&manager)
{
}

Translation::Translation(TranslationManager& manager, const LanguageInfo& info)
    : FManager(&manager)
{
    FTranslationInfo.FID = info.FID;
    FTranslationInfo.FISOLanguageID = info.FISOLanguageCode;
    FTranslationInfo.FISOCountryID = info.FISOCountryCode;
    FTranslationInfo.FEnglishLanguageName = info.FEnglishLanguageName;
    FTranslationInfo.FEnglishCountryName = info.FEnglishCountryName;
    FTranslationInfo.FLocalLanguageName = info.FLocalLanguageName;
    FTranslationInfo.FLocalCountryName = info.FLocalCountryName;
    FTranslationInfo.FParentID = info.FParentID;
    FTranslationInfo.FWindowsLocaleID = int32_t(info.FLocaleID);
}

Translation::~Translation() = default;

// A refused text changes nothing: an existing string of that ID stays. On success the old token
// tree is destroyed, so it must not be in the middle of an expansion.
bool Translation::addString(const std::string& id, const std::string& text)
{
    bool pastesIntoCode = false;
    auto entry = makeEntry(this, id, text, pastesIntoCode);
    if (!entry)
        return false;
    FStrings[id] = std::move(entry);
    // An ID stands in only one of the two tables; saveToXML merges them on that basis.
    FUnparsedSources.erase(id);
    return true;
}

// Both tables are cleared before the answer is formed; a short-circuit must not skip either erase.
bool Translation::removeString(const std::string& id)
{
    const bool unparsed = FUnparsedSources.erase(id) != 0;
    return FStrings.erase(id) != 0 || unparsed;
}

// Calls visit on this translation and then on its ancestors until it returns true; answers the
// translation that stopped the walk, or null.
template <class Visit> const Translation* Translation::walkChain(Visit visit) const
{
    // Every translation at most once: a ParentID chain that loops ends where it repeats.
    std::set<const Translation*> visited;
    for (const Translation* translation = this; translation; translation = translation->getParent()) {
        if (!visited.insert(translation).second)
            return nullptr;
        if (visit(*translation))
            return translation;
    }
    return nullptr;
}

bool Translation::hasString(const std::string& id) const { return findString(id) != nullptr; }

// The nearest translation wins, so a child's string hides its parent's. The entry stays owned by
// the translation that holds it.
const StringEntry* Translation::findString(const std::string& id) const
{
    const StringEntry* entry = nullptr;
    walkChain([&](const Translation& translation) {
        const auto found = translation.FStrings.find(id);
        if (found == translation.FStrings.end())
            return false;
        entry = found->second.get();
        return true;
    });
    return entry;
}

// Looked up by ID on each call, so no pointer to the parent is stored here.
Translation* Translation::getParent() const
{
    if (FTranslationInfo.FParentID.empty())
        return nullptr;
    return FManager->getTranslation(FTranslationInfo.FParentID);
}

// True only when this translation is part of the loop. With A and B as each other's parent and C
// below A, A and B answer true and C answers false.
bool Translation::hasCyclicParentChain() const
{
    std::set<const Translation*> visited { this };
    for (const Translation* translation = getParent(); translation; translation = translation->getParent()) {
        if (translation == this)
            return true;
        if (!visited.insert(translation).second)
            return false; // loops further up, without this one
    }
    return false;
}

// A string found in a parent expands with tokens owned by that parent, so its nested references
// are looked up from the parent on, not from here.
const std::string& Translation::getString(const std::string& id, const VariableSet& vars)
{
    if (FCallStackIDs.count(id) != 0)
        return RecursionError1;
    if (FCallStackIDs.size() > MaxCallDepth)
        return RecursionError2;
    // Pairs enterLookup with leaveLookup on every way out, a refused entry included. The manager's
    // limit also covers chains that pass through several translations, which this translation's
    // own ID set cannot see.
    struct Lookup {
        TranslationManager& manager;
        const bool allowed = manager.enterLookup();
        ~Lookup() { manager.leaveLookup(); }
    } lookup { *FManager };
    if (!lookup.allowed)
        return RecursionError2;
    FManager->recordUse(id, vars);
    if (const StringEntry* entry = findString(id)) {
        // Marked only while the tree expands; Leave removes the ID on every way out, so the same
        // string can be used again, even twice side by side in one text.
        FCallStackIDs.insert(id);
        struct Leave {
            std::set<std::string>& ids;
            const std::string& id;
            ~Leave() { ids.erase(id); }
        } leave { FCallStackIDs, id };
        return entry->FRoot->expand(vars);
    }
    // Without an ID of its own a translation has no starting point for the fallback order.
    if (FManager->fallbackEnabled() && !id.empty() && !FTranslationInfo.FID.empty()) {
        std::string language = FTranslationInfo.FID;
        for (;;) {
            language = FManager->nextFallbackLanguage(language);
            if (language.empty())
                break;
            // The first language that has a translation gives the final answer: its own getString
            // continues the fallback if the string is missing there too.
            if (Translation* other = FManager->getTranslation(language))
                return other->getString(id, vars);
        }
    }
    std::string& slot = FManager->takeResultSlot();
    slot = "[UDS:" + id + "]";
    return slot;
}

// Everything is read into local tables and taken over at the end, so a failed load leaves the
// present content as it was. A missing ID or Value or a repeated ID fails the whole load, while a
// text that cannot be used affects only its own string.
bool Translation::loadFromXML(const TiXmlElement& root)
{
    TranslationInfo info;
    if (!info.readFromXML(root)) {
        LOG_ERROR(this) << "Could not load language XML";
        return false;
    }
    const TiXmlElement* strings = root.FirstChildElement("Strings");
    if (!strings) {
        LOG_ERROR(this) << "Translation " << info.FID << " contains no strings";
        return false;
    }
    std::map<std::string, std::unique_ptr<StringEntry>> table;
    std::map<std::string, std::string> unparsed;
    for (const TiXmlElement* string = strings->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        const std::string* id = string->Attribute(std::string("ID"));
        if (!id) {
            LOG_ERROR(this) << "String without ID in translation " << info.FID;
            return false;
        }
        const std::string* value = string->Attribute(std::string("Value"));
        if (!value) {
            LOG_ERROR(this) << "String " << *id << " without Value in translation " << info.FID;
            return false;
        }
        // Both tables are searched, so a repeat is noticed even when the first text did not parse.
        if (table.count(*id) != 0 || unparsed.count(*id) != 0) {
            LOG_ERROR(this) << "Duplicate string ID " << *id << " in " << info.FID;
            return false;
        }
        bool pastesIntoCode = false;
        auto entry = makeEntry(this, *id, *value, pastesIntoCode);
        if (!entry && pastesIntoCode) {
            // That text alone is refused: it shows as a marker, the others load.
            LOG_ERROR(this) << "String " << *id << " in translation " << info.FID
                            << " pastes a variable or string into code";
            // The marker is the token tree, but FSource keeps the text as written, so saving does
            // not replace it with the marker.
            entry = std::make_unique<StringEntry>();
            entry->FTranslation = this;
            entry->FID = *id;
            entry->FRoot = std::make_unique<TokenLiteral>(this, RefusedText);
            entry->FSource = *value;
        }
        if (!entry) {
            LOG_ERROR(this) << "String " << *id << " in translation " << info.FID
                            << " cannot be parsed; it is left out";
            // Not in FStrings, so a lookup goes on to the parent or fallback as if the string were
            // absent here.
            unparsed[*id] = *value;
            continue;
        }
        table[*id] = std::move(entry);
    }
    if (strings->NextSiblingElement("Strings")) {
        LOG_ERROR(this) << "Translation " << info.FID << " contains multiple Strings sections";
        return false;
    }
    FTranslationInfo = info;
    // The swap leaves the former strings in the local table, and they are destroyed on return.
    FStrings.swap(table);
    FUnparsedSources.swap(unparsed);
    return true;
}

bool Translation::saveToXML(TiXmlElement& element) const
{
    // Clears old children first, so saving twice into one element does not double its content;
    // they are gone even if the save then fails.
    element.Clear();
    if (!FTranslationInfo.saveToXML(element))
        return false;
    // Merges both tables in ID order by pointing at their sources, so the texts are not copied
    // here.
    std::map<std::string, const std::string*> sources;
    for (const auto& [id, entry] : FStrings)
        sources[id] = &entry->FSource;
    for (const auto& [id, source] : FUnparsedSources)
        sources[id] = &source;
    TiXmlElement strings("Strings");
    for (const auto& [id, source] : sources) {
        TiXmlElement string("String");
        string.SetAttribute("ID", id);
        string.SetAttribute("Value", *source);
        strings.InsertEndChild(string);
    }
    element.InsertEndChild(strings);
    return true;
}

void Translation::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The strings themselves are left out of the dump.
    dumper.member("FTranslationInfo", FTranslationInfo).member("FCallStackIDs", FCallStackIDs);
}

} // namespace Translation
