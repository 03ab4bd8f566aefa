/*
 * Turns the attributes of a translation's root element into a description and back. Reading goes
 * through the attributes in a fixed order and stops at the first one that is missing or malformed,
 * so a failed read leaves a partly filled object that should not be used. The ID and, where
 * needed, the parent are derived last, from codes already in lower case. Writing checks its
 * preconditions before it touches the element, then replaces the attributes as a whole.
 */
#include "application/src/Translation/TranslationInfo.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CaseMapping.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace Translation {

bool getTranslationAttribute(const TiXmlElement& element, const char* name, std::string& value)
{
    if (const std::string* found = element.Attribute(std::string(name))) {
        value = *found;
        return true;
    }
    LOG_WARNING_GLOBAL() << element.ValueStr() << " node without " << name << " attribute";
    return false;
}

bool parseWindowsLocaleID(const std::string& text, int32_t& value)
{
    // strtoll reads no digits from an empty text, so without this case it would be rejected below
    // instead of giving 0.
    if (text.empty()) {
        value = 0;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the notation: "0x409" and "1033" both give 1033. A number too
    // large even for long long comes back as that type's limit, which the clamp below brings into
    // range: "3000000000" becomes 2147483647.
    const long long number = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0')
        return false;
    value = number < INT32_MIN ? INT32_MIN : number > INT32_MAX ? INT32_MAX : int32_t(number);
    return true;
}

bool TranslationInfo::readFromXML(const TiXmlElement& element)
{
    if (element.ValueStr() != "Translation") {
        LOG_ERROR(this) << "Invalid Translation root node";
        return false;
    }
    std::string localeText;
    if (!getTranslationAttribute(element, "ISOLanguageID", FISOLanguageID))
        return false;
    FISOLanguageID = Utils::toLowerLocale(FISOLanguageID);
    if (!getTranslationAttribute(element, "ISOCountryID", FISOCountryID))
        return false;
    FISOCountryID = Utils::toLowerLocale(FISOCountryID);
    if (!getTranslationAttribute(element, "EnglishLanguageName", FEnglishLanguageName)
        || !getTranslationAttribute(element, "EnglishCountryName", FEnglishCountryName)
        || !getTranslationAttribute(element, "LocalLanguageName", FLocalLanguageName)
        || !getTranslationAttribute(element, "LocalCountryName", FLocalCountryName)
        || !getTranslationAttribute(element, "WindowsLocaleID", localeText))
        return false;
    if (!parseWindowsLocaleID(localeText, FWindowsLocaleID)) {
        LOG_WARNING(this) << element.ValueStr() << " node with invalid WindowsLocaleID attribute";
        return false;
    }
    // A ParentID that is present is taken even when empty. Only a missing one is derived: language
    // "pt" with country "br" gets the parent "pt", while plain "pt" gets none.
    if (const std::string* parent = element.Attribute(std::string("ParentID")))
        FParentID = Utils::toLowerLocale(*parent);
    else
        FParentID = FISOCountryID.empty() ? std::string() : FISOLanguageID;
    FID = FISOCountryID.empty() ? FISOLanguageID : FISOLanguageID + "/" + FISOCountryID;
    return true;
}

bool TranslationInfo::saveToXML(TiXmlElement& element) const
{
    if (FISOLanguageID.empty() || FEnglishLanguageName.empty() || FLocalLanguageName.empty())
        return false;
    // The names are collected first because removing an attribute destroys the node the loop would
    // step on from.
    std::vector<std::string> names;
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        names.push_back(attribute->NameTStr());
    for (const std::string& name : names)
        element.RemoveAttribute(name);
    element.SetValue("Translation");
    element.SetAttribute("ISOLanguageID", FISOLanguageID);
    element.SetAttribute("ISOCountryID", FISOCountryID);
    element.SetAttribute("EnglishLanguageName", FEnglishLanguageName);
    element.SetAttribute("EnglishCountryName", FEnglishCountryName);
    element.SetAttribute("LocalLanguageName", FLocalLanguageName);
    element.SetAttribute("LocalCountryName", FLocalCountryName);
    // The longest text is "0x" with eight hexadecimal digits and the terminator, 11 bytes. 1033 is
    // written as "0x409".
    char localeText[16];
    std::snprintf(localeText, sizeof localeText, "0x%x", uint32_t(FWindowsLocaleID));
    element.SetAttribute("WindowsLocaleID", localeText);
    if (!FParentID.empty())
        element.SetAttribute("ParentID", FParentID);
    return true;
}

void TranslationInfo::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FID", FID)
        .member("FISOLanguageID", FISOLanguageID)
        .member("FISOCountryID", FISOCountryID)
        .member("FEnglishLanguageName", FEnglishLanguageName)
        .member("FEnglishCountryName", FEnglishCountryName)
        .member("FParentID", FParentID)
        .member("FWindowsLocaleID", FWindowsLocaleID);
}

} // namespace Translation
