// FileSystems::DeletedOverlaps.
#include "filesystems/src/DeletedOverlaps.h"

#include "filesystems/src/ClusterOwners.h"
#include "filesystems/src/VolumeObjectImpl.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <limits>
#include <map>

using namespace FileSystems;

void DeletedOverlaps::add(VolumeObjectImpl& deleted, uint64_t writtenAt, Utils::ExtentSet around, int fit)
{
    if (deleted.sharedExtents() && !deleted.sharedExtents()->empty())
        FFiles.push_back({ &deleted, writtenAt, std::move(around), fit });
}

int DeletedOverlaps::nameFits(const std::string& name, const uint8_t* bytes, size_t length)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !bytes)
        return 0;
    std::string type = name.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    const auto begins = [&](size_t at, std::string_view magic) {
        return length >= at + magic.size() && std::equal(magic.begin(), magic.end(), bytes + at, [](char a, uint8_t b) { return uint8_t(a) == b; });
    };
    if (type == "JPG" || type == "JPEG")
        return begins(0, "\xFF\xD8\xFF") ? 1 : -1;
    if (type == "PNG")
        return begins(0, "\x89PNG") ? 1 : -1;
    if (type == "GIF")
        return begins(0, "GIF8") ? 1 : -1;
    if (type == "MP4" || type == "MOV" || type == "M4A" || type == "3GP")
        // QuickTime movies of older makes begin with a preview or a space box as well.
        return begins(4, "ftyp") || begins(4, "moov") || begins(4, "wide") || begins(4, "mdat") || begins(4, "free") || begins(4, "skip") || begins(4, "pnot") ? 1 : -1;
    if (type == "PDF")
        return begins(0, "%PDF") ? 1 : -1;
    if (type == "TXT" || type == "CSV" || type == "LOG") {
        // Text: no NUL and no control bytes but white space in its first bytes.
        const size_t n = std::min<size_t>(length, 512);
        const bool text = n != 0 && std::all_of(bytes, bytes + n, [](uint8_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; });
        return text ? 1 : -1;
    }
    return 0;
}

void DeletedOverlaps::settle(uint64_t clusterBytes)
{
    constexpr uint64_t None = std::numeric_limits<uint64_t>::max();
    struct Cut {
        uint64_t Offset = None;
        std::string What;
    };
    std::vector<Cut> cuts(FFiles.size());
    // Each file's run as read, before any is cut: a cluster shared is lost to every file that
    // loses it, whatever else that file loses.
    std::vector<std::shared_ptr<const Utils::ExtentSet>> runs;
    for (const File& file : FFiles)
        runs.push_back(file.Object->sharedExtents());
    struct Piece {
        uint64_t Begin, End, Offset;
        size_t File;
        bool Run; // else the clusters past a present file
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < FFiles.size(); ++i) {
        uint64_t offset = 0;
        for (const auto& extent : *runs[i]) {
            pieces.push_back({ extent.begin(), extent.end(), offset, i, true });
            offset += extent.length();
        }
        for (const auto& extent : FFiles[i].Around)
            pieces.push_back({ extent.begin(), extent.end(), 0, i, false });
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.Begin < b.Begin; });
    // Whether `mine` loses the cluster at byte `at` of its run to `theirs`, and why.
    const auto loses = [&](const Piece& mine, const Piece& theirs, uint64_t at, std::string& why) {
        const File& a = FFiles[mine.File];
        const File& b = FFiles[theirs.File];
        const bool myStart = at == runs[mine.File]->front().begin();
        const bool theirStart = theirs.Run && at == runs[theirs.File]->front().begin();
        const std::string other = "the deleted file '" + b.Object->name() + "'";
        // A file's first bytes of its own type are its start: data another file's run only goes
        // on into (or that begins as the other's type does not) is not that file's.
        if (myStart && theirStart && a.Fit != b.Fit && (a.Fit < 0 || b.Fit < 0)) {
            why = "also named by " + other + ", whose type the data there is of, not its own";
            return a.Fit < b.Fit;
        }
        if (myStart && !theirStart && a.Fit > 0)
            return false;
        if (theirStart && !myStart && b.Fit > 0) {
            why = "where " + other + " begins";
            return true;
        }
        if (a.WrittenAt != b.WrittenAt) {
            why = "now held by " + other + ", written after it";
            return a.WrittenAt < b.WrittenAt;
        }
        // Where a file of the same time would have gone on past a present file is no run of its:
        // it weighs only against a file whose first bytes there are not of its own type.
        if (!theirs.Run) {
            why = "where the data of " + other + ", written at the same time, went on past a present file; the data there is not of its own type";
            return a.Fit < 0 && b.Fit > 0;
        }
        if (a.Fit != b.Fit) {
            why = "also named by " + other + ", written at the same time; the data there is of that file's type, not of its own";
            return a.Fit < b.Fit;
        }
        why = "also named by " + other + ", written at the same time: nothing tells whose data lies there";
        return true;
    };
    std::vector<const Piece*> active;
    for (const Piece& piece : pieces) {
        std::erase_if(active, [&piece](const Piece* other) { return other->End <= piece.Begin; });
        for (const Piece* other : active) {
            // One entry read twice (a folder cluster reached for two folders) is one file.
            const VolumeObjectImpl& a = *FFiles[piece.File].Object;
            const VolumeObjectImpl& b = *FFiles[other->File].Object;
            if (other->File == piece.File || (a.entryLocation() == b.entryLocation() && a.name() == b.name() && a.size() == b.size()))
                continue;
            const uint64_t shared = std::max(piece.Begin, other->Begin);
            for (const auto& [mine, theirs] : { std::pair(&piece, other), std::pair(other, &piece) }) {
                if (!mine->Run)
                    continue;
                const uint64_t at = mine->Offset + (shared - mine->Begin);
                std::string why;
                if (at < cuts[mine->File].Offset && loses(*mine, *theirs, shared, why))
                    cuts[mine->File] = { at, std::move(why) };
            }
        }
        active.push_back(&piece);
    }
    for (size_t i = 0; i < FFiles.size(); ++i)
        if (cuts[i].Offset != None)
            ClusterOwners::cut(*FFiles[i].Object, cuts[i].Offset, clusterBytes, cuts[i].What);
}
