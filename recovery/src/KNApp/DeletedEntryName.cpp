/*
 * Derives the name to save a file under from the name its entry shows, replacing a lost first
 * character.
 */
#include "recovery/src/KNApp/DeletedEntryName.h"

#include "foundation/src/Files/PathText.h"

#include <string_view>

using namespace KNApp;

std::string DeletedEntryName::savedName(const std::string& shown)
{
    // The validity test comes first, so a valid name is never altered. Otherwise "?SC_0001.JPG"
    // becomes "_SC_0001.JPG" and then "DSC_0001.JPG".
    if (shown.empty() || Files::isValidFileName(shown) || shown[0] != '?')
        return shown;
    std::string name = shown;
    name[0] = '_';
    return Files::isValidFileName(name) ? repairShortName(name) : std::string();
}

std::string DeletedEntryName::repairShortName(const std::string& name)
{
    std::string repaired = name;
    const std::string_view head = std::string_view(name).substr(0, 3);
    if (head == "_MG")
        repaired[0] = 'I';
    else if (head == "_SC")
        repaired[0] = 'D';
    else if (head == "_VI" && Files::extensionOf(name) == "AVI")
        repaired[0] = 'A';
    return repaired;
}
