/*
 * Turns the text of a mountinfo file into two lists that the queries search. read loads the whole
 * file and passes it to parse, which stores each usable line as an entry and adds mounts of a file
 * system's root to a second list without repeats. Both start by clearing the lists, so results
 * never mix two readings.
 */
#include "devices/linux/src/MountTable.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace Devices::Linux;

bool MountTable::read(const std::string& mountInfoPath)
{
    FMounts.clear();
    FEntries.clear();
    std::ifstream in(mountInfoPath);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    parse(text.str());
    return true;
}

void MountTable::parse(const std::string& text)
{
    FMounts.clear();
    FEntries.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options ... - type source super-options
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        // A line with fewer than five fields, such as a blank one, is skipped and the rest still
        // count.
        if (!(fields >> id >> parent >> number >> root >> mountPoint))
            continue;
        std::string field, source;
        // The number of optional fields varies, so type and source can only be found by running up
        // to the lone "-". Without one the source stays empty.
        while (fields >> field && field != "-") { }
        std::string type;
        if (field == "-" && fields >> type)
            fields >> source;
        FEntries.push_back({ number, unescape(root), unescape(mountPoint), unescape(source) });
        if (unescape(root) != "/")
            continue;
        std::string point = unescape(mountPoint);
        // Mounting a device twice on the same point gives two lines but one mount point here.
        const auto known = std::find(FMounts.begin(), FMounts.end(), std::make_pair(number, point));
        if (known == FMounts.end())
            FMounts.emplace_back(number, std::move(point));
    }
}

std::vector<std::string> MountTable::mountPointsOf(const std::string& deviceNumber) const
{
    std::vector<std::string> points;
    for (const auto& [number, point] : FMounts)
        if (number == deviceNumber)
            points.push_back(point);
    return points;
}

bool MountTable::isMounted(const std::string& deviceNumber) const
{
    return std::any_of(
        FMounts.begin(), FMounts.end(), [&](const auto& mount) { return mount.first == deviceNumber; });
}

std::string MountTable::unescape(const std::string& field)
{
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 because \377 is 255, the largest byte. \040 gives 0 * 64 + 4
        // * 8 + 0 = 32, a space. A backslash without three such digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            // Together with the loop's own step this passes all four characters, so a decoded
            // backslash is not read as the start of another escape.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}
