// Translation::getUserLanguageID and getSystemLanguageID from the locale environment.
#include "application/src/Translation/LanguageIDs.h"

#include <cstdlib>
#include <string>

// The first variable that is set and not empty decides, and later ones are not consulted. LANGUAGE
// may hold a list, of which the first entry counts: "de:en" gives "de".
std::string Translation::getUserLanguageID()
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (value && *value) {
            const std::string text(value);
            return languageIDFromLocaleName(text.substr(0, text.find(':')));
        }
    }
    return {};
}

std::string Translation::getSystemLanguageID() { return languageIDFromLocaleFile("/etc/default/locale"); }
