// Translation::LanguageInfo: the description of one language or locale, from which a new
// translation can be made; entries of the system language list.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Translation {

struct LanguageGroup;

class LanguageInfo {
public:
    LanguageInfo() = default;
    /// A language-only entry: ID and ISO language code are the ID; the names are cut before
    /// the first " (" they hold.
    LanguageInfo(const std::string& id, const std::string& englishLanguageName, const std::string& localLanguageName);

    /// "[de/at] German (Austria) / Deutsch (Österreich)"; country parts only when set.
    std::string displayName() const;

    uint32_t FLocaleID = 0; // 0 when not from the system
    std::string FID;
    LanguageGroup* FGroup = nullptr; // not owned
    LanguageInfo* FParent = nullptr; // the language-only entry of a locale; not owned
    std::map<std::string, LanguageInfo*> FChildren; // not owned
    std::string FISOLanguageCode;
    std::string FISOCountryCode;
    std::string FEnglishLanguageName;
    std::string FEnglishCountryName;
    std::string FLocalLanguageName;
    std::string FLocalCountryName;
    std::string FParentID;
};

} // namespace Translation
