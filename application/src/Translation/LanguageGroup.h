// Translation::LanguageGroup: a group of the system language list with its top-level entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Translation {

class LanguageInfo;

struct LanguageGroup {
    std::string FID; // the group ID as decimal text
    uint32_t FGroupID = 0;
    std::string FName;
    /// Language-only entries and the locales that have none; not owned.
    std::map<std::string, LanguageInfo*> FLanguages;
};

} // namespace Translation
