/*
 * Builds the language catalogue from group records. Each record's locales are first sorted by ID
 * in a temporary map, then moved run by run into FLanguages, where a language with several locales
 * gets a parent entry ahead of them. FGroups and FLanguages own the objects; the links between
 * groups, parents and children are plain pointers that stay valid because the vectors hold
 * unique_ptr and the objects themselves do not move.
 */
#include "application/src/Translation/SystemLanguages.h"

#include "foundation/src/Utils/CaseMapping.h"

#include <map>

namespace Translation {

std::unique_ptr<LanguageInfo> languageInfoFromLocale(const LocaleRecord& locale)
{
    auto info = std::make_unique<LanguageInfo>();
    info->FLocaleID = locale.FLocaleID;
    info->FISOLanguageCode = Utils::toLowerLocale(locale.FISOLanguageCode);
    info->FISOCountryCode = Utils::toLowerLocale(locale.FISOCountryCode);
    info->FEnglishLanguageName = locale.FEnglishLanguageName;
    info->FEnglishCountryName = locale.FEnglishCountryName;
    info->FLocalLanguageName = locale.FLocalLanguageName;
    info->FLocalCountryName = locale.FLocalCountryName;
    // One missing text leaves FID empty, while the texts that are known stay in the entry.
    const bool complete = !info->FISOLanguageCode.empty() && !info->FISOCountryCode.empty()
        && !info->FEnglishLanguageName.empty() && !info->FEnglishCountryName.empty()
        && !info->FLocalLanguageName.empty() && !info->FLocalCountryName.empty();
    if (complete)
        info->FID = info->FISOLanguageCode + "/" + info->FISOCountryCode;
    return info;
}

SystemLanguages::SystemLanguages() { build(systemLanguageGroups()); }

SystemLanguages::SystemLanguages(const std::vector<LanguageGroupRecord>& groups) { build(groups); }

SystemLanguages::~SystemLanguages() = default;

// Linear search in the order placed, so when two groups hold the same ID the entry of the earlier
// group is found.
const LanguageInfo* SystemLanguages::find(const std::string& id) const
{
    for (const auto& info : FLanguages)
        if (info->FID == id)
            return info.get();
    return nullptr;
}

void SystemLanguages::build(const std::vector<LanguageGroupRecord>& groups)
{
    for (const LanguageGroupRecord& record : groups) {
        auto group = std::make_unique<LanguageGroup>();
        group->FGroupID = record.FGroupID;
        group->FID = std::to_string(record.FGroupID);
        group->FName = record.FName;
        LanguageGroup* groupPointer = group.get();
        FGroups.push_back(std::move(group));

        // The map orders by ID, which puts de/at and de/de side by side; the run search below
        // relies on that. A repeated ID keeps the later locale.
        std::map<std::string, std::unique_ptr<LanguageInfo>> locales;
        for (const LocaleRecord& locale : record.FLocales) {
            auto info = languageInfoFromLocale(locale);
            // The invariant locale (no language) is never listed.
            if (info->FISOLanguageCode == "iv" || info->FISOLanguageCode.empty())
                continue;
            locales[info->FID] = std::move(info);
        }

        // Each round handles the run of neighbours that share a language code. With de/at, de/de
        // and fr/fr, the first run has two members and gets a "de" entry as parent; fr/fr is a run
        // of one and goes straight into the group.
        for (auto run = locales.begin(); run != locales.end();) {
            auto runEnd = std::next(run);
            while (runEnd != locales.end() && runEnd->second->FISOLanguageCode == run->second->FISOLanguageCode)
                ++runEnd;
            if (std::distance(run, runEnd) >= 2) {
                // Read before the loop below moves this entry out of the map.
                const LanguageInfo& first = *run->second;
                auto language = std::make_unique<LanguageInfo>(
                    first.FISOLanguageCode, first.FEnglishLanguageName, first.FLocalLanguageName);
                language->FGroup = groupPointer;
                LanguageInfo* languagePointer = language.get();
                groupPointer->FLanguages[language->FID] = languagePointer;
                FLanguages.push_back(std::move(language));
                for (auto member = run; member != runEnd; ++member) {
                    LanguageInfo* info = member->second.get();
                    info->FGroup = groupPointer;
                    info->FParent = languagePointer;
                    info->FParentID = languagePointer->FID;
                    languagePointer->FChildren[info->FID] = info;
                    // The move empties the map's pointer, so info was taken from it beforehand.
                    FLanguages.push_back(std::move(member->second));
                }
            } else {
                LanguageInfo* info = run->second.get();
                info->FGroup = groupPointer;
                groupPointer->FLanguages[info->FID] = info;
                FLanguages.push_back(std::move(run->second));
            }
            run = runEnd;
        }
    }
}

} // namespace Translation
