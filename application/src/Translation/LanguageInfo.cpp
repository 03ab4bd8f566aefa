/*
 * Builds language-only entries from full names and composes the text an entry is shown with.
 */
#include "application/src/Translation/LanguageInfo.h"

using namespace Translation;

namespace {

// "Chinese (Simplified)" becomes "Chinese"; without " (" find gives npos and substr keeps the
// whole name.
std::string cutBeforeParenthesis(const std::string& name) { return name.substr(0, name.find(" (")); }

} // namespace

LanguageInfo::LanguageInfo(const std::string& id, const std::string& englishLanguageName, const std::string& localLanguageName)
    : FID(id)
    , FISOLanguageCode(id)
    , FEnglishLanguageName(cutBeforeParenthesis(englishLanguageName))
    , FLocalLanguageName(cutBeforeParenthesis(localLanguageName))
{
}

// Each country part is tested on its own, so a language-only entry reads "[de] German / Deutsch".
std::string LanguageInfo::displayName() const
{
    std::string text = "[" + FISOLanguageCode;
    if (!FISOCountryCode.empty())
        text += "/" + FISOCountryCode;
    text += "] " + FEnglishLanguageName;
    if (!FEnglishCountryName.empty())
        text += " (" + FEnglishCountryName + ")";
    text += " / " + FLocalLanguageName;
    if (!FLocalCountryName.empty())
        text += " (" + FLocalCountryName + ")";
    return text;
}
