// The operating system's language as a language ID (en, de/at): the user's and the system's.
#pragma once

#include <string>

namespace Translation {

/// The user's language: on Linux the first set of $LANGUAGE (its first entry), $LC_ALL,
/// $LC_MESSAGES and $LANG. Empty when none is set or it names the "C" or "POSIX" locale.
std::string getUserLanguageID();

/// The system's language: on Linux the same variables as set in /etc/default/locale.
std::string getSystemLanguageID();

/// The language ID of a locale name: "de_AT.UTF-8@euro" gives de/at, "pt_BR" pt/br, "fr" fr;
/// "C", "POSIX", "C.UTF-8" and the empty name give the empty text.
std::string languageIDFromLocaleName(const std::string& localeName);

/// The language ID named by the locale settings of a file in the form of /etc/default/locale
/// (lines NAME=value, values optionally quoted, "#" comments); empty when the file cannot be
/// read or sets none.
std::string languageIDFromLocaleFile(const std::string& path);

} // namespace Translation
