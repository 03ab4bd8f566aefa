/*
 * Turns locale names into language IDs and finds such a name in a settings file. For a file, the
 * text is loaded, its assignments are collected in a map, and the value of the first set name goes
 * to languageIDFromLocaleName. Failure shows as an empty text, not as an error.
 */
#include "application/src/Translation/LanguageIDs.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/src/Utils/StringUtils.h"

#include <map>

using namespace Translation;

std::string Translation::languageIDFromLocaleName(const std::string& localeName)
{
    // language[_territory][.codeset][@modifier]
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    // Tested after the cut, so that "C.UTF-8" is caught as "C".
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    // One digit or other byte refuses the whole name: "es_419" gives the empty text.
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return {};
    name = Utils::toLowerLocale(name);
    if (const auto at = name.find('_'); at != std::string::npos)
        name[at] = '/';
    return name;
}

std::string Translation::languageIDFromLocaleFile(const std::string& path)
{
    Files::File file(path);
    if (!file.open(false))
        return {};
    std::string text;
    char buffer[4096];
    // The file is a few lines; anything far longer is not a locale file.
    while (text.size() < (1u << 20)) {
        const uint32_t count = file.read(buffer, sizeof buffer);
        if (count == 0)
            break;
        text.append(buffer, count);
    }
    std::map<std::string, std::string> values;
    for (const std::string& rawLine : Utils::split(text, "\n")) {
        const std::string line = Utils::trim(rawLine);
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string value = Utils::trim(line.substr(equals + 1));
        // Strips only a matching pair; the size test keeps a lone quote from counting as both
        // ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A name set twice keeps its later value.
        values[Utils::trim(line.substr(0, equals))] = value;
    }
    // The first non-empty name decides alone: LANGUAGE="de_AT:en" gives de/at, and LC_ALL=C before
    // LANG=de_DE gives the empty text without trying LANG.
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const auto found = values.find(name);
        if (found != values.end() && !found->second.empty())
            return languageIDFromLocaleName(found->second.substr(0, found->second.find(':')));
    }
    return {};
}
