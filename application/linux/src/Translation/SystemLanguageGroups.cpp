// Translation::systemLanguageGroups: the installed glibc locales in UTF-8, their names from
// their own LC_IDENTIFICATION (English) and LC_ADDRESS (own language) data.
#include "application/src/Translation/SystemLanguages.h"

#include "foundation/src/Files/DirectoryEntry.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <set>

namespace Translation::Linux {

namespace {

    // The set merges names found in several folders and sorts them. An empty entry name ends the
    // walk, so a folder without entries adds nothing.
    std::set<std::string> folderNames(const std::vector<std::string>& folders)
    {
        std::set<std::string> names;
        for (const std::string& folder : folders)
            for (Files::DirectoryEntry entry(folder); !entry.name().empty(); entry.next())
                if (entry.isDirectory() && entry.name()[0] != '.')
                    names.insert(entry.name());
        return names;
    }

    // Candidate names. With $LOCPATH the C library reads locales from its folders only;
    // otherwise from its archive (the supported list names what it may hold) and its folder.
    std::set<std::string> candidateNames()
    {
        if (const char* path = std::getenv("LOCPATH"); path && *path) {
            std::vector<std::string> folders;
            for (const std::string& folder : Utils::split(path, ":"))
                if (!folder.empty())
                    folders.push_back(folder);
            return folderNames(folders);
        }
        std::set<std::string> names = folderNames({ "/usr/lib/locale" });
        Files::File supported("/usr/share/i18n/SUPPORTED");
        if (supported.open(false)) {
            std::string text;
            char buffer[65536];
            // The size is checked before each read, so the text ends at most one buffer past 4
            // MiB. A read of 0 bytes ends the loop too.
            while (text.size() < (4u << 20)) {
                const uint32_t count = supported.read(buffer, sizeof buffer);
                if (count == 0)
                    break;
                text.append(buffer, count);
            }
            for (const std::string& line : Utils::split(text, "\n")) {
                // The name is the part before the first space: "de_DE.UTF-8 UTF-8" gives
                // "de_DE.UTF-8". A line without a space is taken whole; empty and '#' lines are
                // skipped.
                const std::string name = line.substr(0, line.find(' '));
                if (!name.empty() && name[0] != '#')
                    names.insert(name);
            }
        }
        return names;
    }

    // Returns a copy because the C library's text belongs to the locale object; the records below
    // outlive freelocale only for that reason.
    std::string info(nl_item item, locale_t locale)
    {
        const char* text = nl_langinfo_l(item, locale);
        return text ? std::string(text) : std::string();
    }

} // namespace

} // namespace Translation::Linux

std::vector<Translation::LanguageGroupRecord> Translation::systemLanguageGroups()
{
    using namespace Translation::Linux;
    LanguageGroupRecord group;
    group.FGroupID = 1;
    group.FName = "Installed locales";
    for (const std::string& name : candidateNames()) {
        // The C and POSIX locales, with variants such as "C.UTF-8", stand for no language or
        // country.
        if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0)
            continue;
        // Loading is the real test of installation: the candidates include supported names that
        // may never have been generated, and those fail here and are skipped. LC_ALL_MASK loads
        // the address and identification data read below.
        const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(nullptr));
        if (!locale)
            continue;
        // Names of other character sets would need converting; every language has a UTF-8 form.
        if (info(CODESET, locale) == "UTF-8") {
            LocaleRecord record;
            record.FISOLanguageCode = info(_NL_ADDRESS_LANG_AB, locale);
            record.FISOCountryCode = info(_NL_ADDRESS_COUNTRY_AB2, locale);
            record.FEnglishLanguageName = info(_NL_IDENTIFICATION_LANGUAGE, locale);
            record.FEnglishCountryName = info(_NL_IDENTIFICATION_TERRITORY, locale);
            record.FLocalLanguageName = info(_NL_ADDRESS_LANG_NAME, locale);
            record.FLocalCountryName = info(_NL_ADDRESS_COUNTRY_NAME, locale);
            group.FLocales.push_back(std::move(record));
        }
        // Reached for other character sets as well, so each locale that loaded is freed once. A
        // continue inside the block above would leak it.
        freelocale(locale);
    }
    // One group comes back in every case, with an empty list of locales if none qualified.
    return { group };
}
