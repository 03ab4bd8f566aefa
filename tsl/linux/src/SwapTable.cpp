/*
 * Loads the swap list as one text and splits it into entries, dropping the heading and any line
 * with fewer than two fields. Both ways in clear the earlier entries first, so a failed read
 * leaves nothing stale.
 */
#include "tsl/linux/src/SwapTable.h"

#include "devices/linux/src/MountTable.h"

#include <fstream>
#include <sstream>

using namespace Linux;

bool SwapTable::read(const std::string& swapsPath)
{
    FEntries.clear();
    std::ifstream in(swapsPath);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    parse(text.str());
    return true;
}

void SwapTable::parse(const std::string& text)
{
    FEntries.clear();
    std::istringstream lines(text);
    std::string line;
    bool heading = true;
    while (std::getline(lines, line)) {
        if (heading) {
            heading = false;
            continue;
        }
        // The kernel escapes blanks, tabs, line ends and backslashes in the name as it does
        // in mountinfo.
        std::istringstream fields(line);
        // Splitting at blanks is sound only because blanks inside a name are still escaped here;
        // unescape comes after.
        std::string name, type;
        if (!(fields >> name >> type))
            continue;
        FEntries.push_back({ Devices::Linux::MountTable::unescape(name), type == "partition" });
    }
}
