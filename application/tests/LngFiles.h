// Test helper: writes .lng files into a scratch folder.
#pragma once

#include "foundation/tests/ScratchFolder.h"

#include <fstream>
#include <map>
#include <string>

namespace TranslationTest {

/// A .lng text for the language and country with the strings.
inline std::string lngText(const std::string& language, const std::string& country,
    const std::map<std::string, std::string>& strings, const std::string& extraAttributes = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Translation ISOLanguageID=\"" + language
        + "\" ISOCountryID=\"" + country + "\" EnglishLanguageName=\"L " + language
        + "\" EnglishCountryName=\"\" LocalLanguageName=\"L " + language
        + "\" LocalCountryName=\"\" WindowsLocaleID=\"0\" " + extraAttributes + ">\n<Strings>\n";
    for (const auto& [id, value] : strings)
        text += "<String ID=\"" + id + "\" Value=\"" + value + "\"/>\n";
    return text + "</Strings>\n</Translation>\n";
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace TranslationTest
