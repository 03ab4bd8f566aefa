// FileSystems::FATFolderPieces.
#include "filesystems/src/FATFolderPieces.h"

#include "filesystems/src/LongNamePart.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <cctype>

using namespace FileSystems;

namespace {

constexpr uint8_t LongNameAttributes = 0x0F;
constexpr size_t MaxLongNameParts = 20;
constexpr int SplitName = 1 << 30; // a long name split at the boundary: above any count

bool isLongNamePart(const FATFolderPieces::Entry& entry)
{
    return entry[11] == LongNameAttributes && !FATDirectorySectorParser::isGap(entry);
}

/// An entry naming a file or folder: not a long-name part, a label or a gap.
bool isShortEntry(const FATFolderPieces::Entry& entry)
{
    return entry[11] != LongNameAttributes && !(entry[11] & 0x08) && entry[0] != 0;
}

/// The short name as written, a deleted entry's lost first byte kept as 0xE5.
std::string shortName(const FATFolderPieces::Entry& entry)
{
    std::string name = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry.data()), 8));
    const std::string extension = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry.data()) + 8, 3));
    if (!extension.empty())
        name += "." + extension;
    return name;
}

/// The long-name parts' checksum of the short entry, its first byte taken as `first`.
uint8_t shortNameChecksum(const FATFolderPieces::Entry& entry, uint8_t first)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + (i == 0 ? first : entry[i]));
    return sum;
}

/// When the entry was made, in date order; 0 where it gives no date.
uint64_t createdAt(const FATFolderPieces::Entry& entry)
{
    const uint16_t date = Utils::readLittleEndian16(&entry[16]);
    if (date == 0)
        return 0;
    return uint64_t(date) << 24 | uint64_t(Utils::readLittleEndian16(&entry[14])) << 8 | entry[13];
}

/// The name the parts spell, `parts` in the order they lie (the last part first).
std::string joinParts(const std::vector<const FATFolderPieces::Entry*>& parts)
{
    std::string name;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        bool ended = false;
        name += longNamePart(std::span<const uint8_t, 32>((*part)->data(), 32), &ended);
        if (ended)
            break;
    }
    return name;
}

bool sameChecksum(const std::vector<const FATFolderPieces::Entry*>& parts, uint8_t checksum)
{
    return std::all_of(parts.begin(), parts.end(), [checksum](const auto* part) { return (*part)[13] == checksum; });
}

} // namespace

void FATFolderPieces::addCutFolder(VolumeObjectImpl* directory, std::vector<Entry> entries)
{
    FCut.push_back({ directory, std::move(entries) });
}

void FATFolderPieces::clear()
{
    FCut.clear();
    FWaiting.clear();
    FLoose.clear();
    FPieces.clear();
    FTaken.clear();
    FPieceClusters.clear();
}

void FATFolderPieces::addPiece(Piece piece)
{
    FPieceClusters.insert(piece.clusters.begin(), piece.clusters.end());
    FPieces.push_back(std::move(piece));
    FTaken.push_back(false);
}

std::vector<std::pair<FATFolderPieces::CutFolder, size_t>> FATFolderPieces::tieRound()
{
    std::vector<CutFolder> folders = std::exchange(FCut, {});
    std::vector<std::vector<int>> ties(folders.size(), std::vector<int>(FPieces.size(), 0));
    for (size_t f = 0; f < folders.size(); ++f)
        for (size_t p = 0; p < FPieces.size(); ++p)
            if (!FTaken[p])
                ties[f][p] = tie(folders[f].tail, FPieces[p].entries);
    const std::vector<std::optional<size_t>> matched = match(ties);
    std::vector<std::pair<CutFolder, size_t>> tied;
    for (size_t f = 0; f < folders.size(); ++f) {
        if (!matched[f]) {
            FWaiting.push_back(std::move(folders[f]));
            continue;
        }
        FTaken[*matched[f]] = true;
        tied.emplace_back(std::move(folders[f]), *matched[f]);
    }
    return tied;
}

FATFolderPieces::Edge FATFolderPieces::lastFile(std::span<const Entry> entries)
{
    Edge edge;
    size_t at = entries.size();
    while (at > 0 && isLongNamePart(entries[at - 1]) && edge.looseParts.size() < MaxLongNameParts)
        edge.looseParts.insert(edge.looseParts.begin(), &entries[--at]);
    if (at == 0 || !isShortEntry(entries[at - 1]))
        return edge;
    edge.shortEntry = &entries[--at];
    std::vector<const Entry*> parts;
    while (at > 0 && isLongNamePart(entries[at - 1]) && parts.size() < MaxLongNameParts)
        parts.insert(parts.begin(), &entries[--at]);
    edge.name = !parts.empty() && sameChecksum(parts, parts.front()->at(13)) ? joinParts(parts) : shortName(*edge.shortEntry);
    return edge;
}

FATFolderPieces::Edge FATFolderPieces::firstFile(std::span<const Entry> entries)
{
    Edge edge;
    size_t at = 0;
    while (at < entries.size() && isLongNamePart(entries[at]) && edge.looseParts.size() < MaxLongNameParts)
        edge.looseParts.push_back(&entries[at++]);
    if (at == entries.size() || !isShortEntry(entries[at]))
        return edge;
    edge.shortEntry = &entries[at];
    edge.name = !edge.looseParts.empty() && sameChecksum(edge.looseParts, edge.looseParts.front()->at(13))
        ? joinParts(edge.looseParts)
        : shortName(*edge.shortEntry);
    return edge;
}

uint64_t FATFolderPieces::countsOn(const std::string& before, const std::string& after)
{
    // The last run of digits counts on; everything around it is alike (a deleted short name's
    // lost first byte aside).
    const auto digits = [](const std::string& name) {
        const size_t end = name.find_last_of("0123456789");
        if (end == std::string::npos)
            return std::pair<size_t, size_t>(0, 0);
        size_t begin = end;
        while (begin > 0 && std::isdigit(uint8_t(name[begin - 1])))
            --begin;
        return std::pair<size_t, size_t>(begin, end + 1);
    };
    const auto [b0, b1] = digits(before);
    const auto [a0, a1] = digits(after);
    if (b1 == 0 || a1 == 0 || b0 != a0 || b1 - b0 != a1 - a0 || b1 - b0 > 18 || before.size() != after.size())
        return 0;
    const auto alike = [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); };
    for (size_t i = 0; i < before.size(); ++i) {
        if (i >= b0 && i < b1)
            continue;
        const bool lost = i == 0 && (uint8_t(before[0]) == 0xE5 || uint8_t(after[0]) == 0xE5);
        if (!lost && !alike(before[i], after[i]))
            return 0;
    }
    const uint64_t from = std::stoull(before.substr(b0, b1 - b0));
    const uint64_t to = std::stoull(after.substr(a0, a1 - a0));
    return to > from ? to - from : 0;
}

int FATFolderPieces::tie(std::span<const Entry> tail, std::span<const Entry> piece)
{
    const Edge last = lastFile(tail);
    const Edge first = firstFile(piece);
    if (!first.shortEntry)
        return 0;
    // Entries are made in the order they lie: a piece whose first file was made before the
    // folder's last one is not its rest.
    if (last.shortEntry) {
        const uint64_t before = createdAt(*last.shortEntry);
        const uint64_t after = createdAt(*first.shortEntry);
        if (before != 0 && after != 0 && after < before)
            return 0;
    }
    if (!last.looseParts.empty()) {
        // A long name that the boundary splits: its parts on both sides, and its short entry,
        // carry one checksum. A deleted short entry lost its first byte: the long name's first
        // character, in capitals, stands for it.
        const uint8_t checksum = last.looseParts.front()->at(13);
        if (!sameChecksum(last.looseParts, checksum) || !sameChecksum(first.looseParts, checksum))
            return 0;
        const Entry& entry = *first.shortEntry;
        if (entry[0] != 0xE5)
            return shortNameChecksum(entry, entry[0]) == checksum ? SplitName : 0;
        std::vector<const Entry*> parts = last.looseParts;
        parts.insert(parts.end(), first.looseParts.begin(), first.looseParts.end());
        const std::string name = joinParts(parts);
        const uint8_t initial = name.empty() ? 0 : uint8_t(std::toupper(uint8_t(name[0])));
        return shortNameChecksum(entry, initial) == checksum || !first.looseParts.empty() ? SplitName : 0;
    }
    if (!last.shortEntry)
        return 0;
    const uint64_t step = countsOn(last.name, first.name);
    return step == 0 ? 0 : int(SplitName - std::min<uint64_t>(step, SplitName - 1));
}

std::vector<std::optional<size_t>> FATFolderPieces::match(const std::vector<std::vector<int>>& ties)
{
    std::vector<std::optional<size_t>> matched(ties.size());
    for (size_t folder = 0; folder < ties.size(); ++folder) {
        const std::vector<int>& row = ties[folder];
        const auto best = std::max_element(row.begin(), row.end());
        if (best == row.end() || *best == 0 || std::count(row.begin(), row.end(), *best) != 1)
            continue;
        const size_t piece = size_t(best - row.begin());
        bool contested = false;
        for (size_t other = 0; other < ties.size() && !contested; ++other)
            contested = other != folder && piece < ties[other].size() && ties[other][piece] >= *best;
        if (!contested)
            matched[folder] = piece;
    }
    return matched;
}
