// Translation::Translation: one loaded language: its description and its strings, parsed into
// token trees. Strings it lacks come from its parent (ParentID) and, through the manager, from
// the fallback languages.
#pragma once

#include "application/src/Translation/StringEntry.h"
#include "application/src/Translation/TranslationInfo.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class TiXmlElement;

namespace Translation {

class LanguageInfo;
class TranslationManager;
class VariableSet;

class Translation {
public:
    /// An empty description and no strings.
    explicit Translation(TranslationManager& manager);
    /// The description copied from the info; no strings.
    Translation(TranslationManager& manager, const LanguageInfo& info);
    ~Translation();
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    TranslationManager& manager() const { return *FManager; }
    const TranslationInfo& info() const { return FTranslationInfo; }
    const std::string& id() const { return FTranslationInfo.FID; }
    const std::map<std::string, std::unique_ptr<StringEntry>>& strings() const { return FStrings; }

    /// Parses the text and stores it under the ID (replacing an entry of the ID, or a text of
    /// the ID that was left out). False, with nothing changed, when the text cannot be parsed
    /// or its code has a group pasted into it.
    bool addString(const std::string& id, const std::string& text);
    /// Deletes this translation's entry of the ID (or its text that was left out); false when it
    /// has neither.
    bool removeString(const std::string& id);

    /// Whether this translation or one up its ParentID chain holds the ID.
    bool hasString(const std::string& id) const;
    /// The first entry of the ID along that chain.
    const StringEntry* findString(const std::string& id) const;
    /// The translation ParentID names, when loaded. A chain that leads back to a translation
    /// it has passed ends there.
    Translation* getParent() const;
    /// Whether the ParentID chain from here comes back to this translation.
    bool hasCyclicParentChain() const;

    /// The text of the ID expanded with the variables: from this translation's chain, else
    /// from the fallback languages, else "[UDS:" id "]". A string that refers to itself gives
    /// "[RECURSION ERROR #1]" there, references nested more than 51 deep "[RECURSION ERROR #2]".
    /// The reference lasts until 511 further result texts are made.
    const std::string& getString(const std::string& id, const VariableSet& vars);

    /// Replaces description and strings with those of a "Translation" element, or (false,
    /// logged) changes neither. A broken text costs only itself: one whose code has a group
    /// pasted into it expands to "[REFUSED CODE]"; one that does not parse (a group never
    /// closed, nesting too deep) is left out, so that the fallback languages show it. The
    /// source of either is kept for saving.
    bool loadFromXML(const TiXmlElement& root);
    /// Writes description and strings (in ID order, their texts as loaded) into the element,
    /// after removing its children. False when the description cannot be written.
    bool saveToXML(TiXmlElement& element) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    template <class Visit> const Translation* walkChain(Visit visit) const;

    TranslationManager* FManager; // not owned
    TranslationInfo FTranslationInfo;
    std::map<std::string, std::unique_ptr<StringEntry>> FStrings;
    std::map<std::string, std::string> FUnparsedSources; // texts left out at loading, by ID
    std::set<std::string> FCallStackIDs;
};

} // namespace Translation
