// Translation::SystemLanguages: the languages and locales the system offers, grouped, with an
// extra language-only entry for every language a group offers in more than one country. Built
// once at construction; entries can describe new translations.
#pragma once

#include "application/src/Translation/LanguageGroup.h"
#include "application/src/Translation/LanguageInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace Translation {

/// One locale as the system describes it. A name the system cannot give is empty.
struct LocaleRecord {
    uint32_t FLocaleID = 0;
    std::string FISOLanguageCode;
    std::string FISOCountryCode;
    std::string FEnglishLanguageName;
    std::string FEnglishCountryName;
    std::string FLocalLanguageName;
    std::string FLocalCountryName;
};

struct LanguageGroupRecord {
    uint32_t FGroupID = 0;
    std::string FName;
    std::vector<LocaleRecord> FLocales;
};

/// The system's groups and their locales (on Linux one group of the installed UTF-8 locales).
std::vector<LanguageGroupRecord> systemLanguageGroups();

/// An entry from a locale: the codes lower-cased, the ID set only when all six texts are known.
std::unique_ptr<LanguageInfo> languageInfoFromLocale(const LocaleRecord& locale);

class SystemLanguages {
public:
    /// The catalogue of the system's languages.
    SystemLanguages();
    /// The catalogue of the given groups.
    explicit SystemLanguages(const std::vector<LanguageGroupRecord>& groups);
    ~SystemLanguages();
    SystemLanguages(const SystemLanguages&) = delete;
    SystemLanguages& operator=(const SystemLanguages&) = delete;

    const std::vector<std::unique_ptr<LanguageGroup>>& groups() const { return FGroups; }
    /// Every entry in the order placed: per group, language-only entries before their locales.
    const std::vector<std::unique_ptr<LanguageInfo>>& languages() const { return FLanguages; }
    /// The first entry of the ID, or none.
    const LanguageInfo* find(const std::string& id) const;

private:
    void build(const std::vector<LanguageGroupRecord>& groups);

    std::vector<std::unique_ptr<LanguageGroup>> FGroups;
    std::vector<std::unique_ptr<LanguageInfo>> FLanguages;
};

} // namespace Translation
