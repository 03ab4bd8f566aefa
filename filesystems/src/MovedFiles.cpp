// FileSystems::MovedFiles.
#include "filesystems/src/MovedFiles.h"

#include "filesystems/src/VolumeObjectImpl.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

using namespace FileSystems;

namespace {

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
    });
}

bool isDotName(const VolumeObjectImpl& object) { return object.name() == "." || object.name() == ".."; }

} // namespace

void MovedFiles::add(VolumeObjectImpl& file, bool present, uint64_t writtenAt, bool inTrash)
{
    FEntries.push_back({ &file, present, writtenAt, inTrash });
}

void MovedFiles::settle()
{
    // Only runs taken whole count: a deleted entry already found wanting keeps its own line.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<const Entry*>> named; // by data location and size
    for (const Entry& entry : FEntries) {
        const VolumeObjectImpl& file = *entry.File;
        if (file.size() == 0 || !file.sharedExtents() || file.sharedExtents()->empty()
            || (!entry.Present && !file.partialReason().empty()))
            continue;
        named[{ file.dataLocation(), file.size() }].push_back(&entry);
    }
    for (const auto& [key, entries] : named) {
        if (entries.size() < 2)
            continue;
        const size_t present = size_t(
            std::count_if(entries.begin(), entries.end(), [](const Entry* e) { return e->Present; }));
        // Two present entries on one chain are a cross-link, not a move: that is judged elsewhere.
        if (present > 1)
            continue;
        const Entry* kept = nullptr;
        for (const Entry* entry : entries) {
            if (present != 0 ? entry->Present : !kept || (kept->InTrash && !entry->InTrash))
                kept = entry;
        }
        for (const Entry* entry : entries) {
            VolumeObjectImpl& file = *entry->File;
            // One entry read twice is listed again as it is; one written at another time is
            // another file that took the same clusters.
            if (entry == kept
                || (file.entryLocation() == kept->File->entryLocation() && file.name() == kept->File->name())
                || (entry->WrittenAt != 0 && kept->WrittenAt != 0 && entry->WrittenAt != kept->WrittenAt))
                continue;
            file.setDuplicateOf(kept->File);
            file.setExtents(nullptr);
            FRepeating.push_back(&file);
        }
    }
}

void MovedFiles::finish()
{
    for (VolumeObjectImpl* file : FRepeating) {
        const VolumeObjectImpl& kept = *file->duplicateOf();
        file->setExtents(kept.sharedExtents());
        // Where none of it is left, its line fails as the other's does.
        file->setPartialReason(
            kept.partialReason().empty() && (!kept.sharedExtents() || kept.sharedExtents()->empty())
                ? "its data is that of '" + kept.name() + "', none of which is left"
                : kept.partialReason());
        LOG_DEBUG_GLOBAL() << "'" << file->name() << "' names the data of '" << kept.name()
                           << "' (one file moved, renamed or put into a trash folder): saved once";
    }
}

bool MovedFiles::isTrashFolder(const std::string& name)
{
    static const char* const trashes[] = { ".Trashes", ".Trash", "$RECYCLE.BIN", "RECYCLER", "RECYCLED" };
    if (std::any_of(std::begin(trashes), std::end(trashes),
            [&name](const char* trash) { return sameText(name, trash); }))
        return true;
    // A Linux desktop's trash on a removable volume: ".Trash-" and the user's number.
    return name.size() > 7 && sameText(name.substr(0, 7), ".Trash-");
}

std::set<uint64_t> MovedFiles::trashLocations(const std::vector<std::unique_ptr<VolumeObjectImpl>>& folders)
{
    std::map<uint64_t, const VolumeObjectImpl*> byLocation;
    for (const auto& folder : folders)
        if (folder)
            byLocation.emplace(folder->dataLocation(), folder.get());
    std::set<uint64_t> below;
    std::vector<uint64_t> pending;
    for (const auto& folder : folders) {
        if (!folder)
            continue;
        for (const auto& child : folder->children())
            if (child->isDirectory() && !isDotName(*child)
                && (isTrashFolder(child->name()) || isTrashFolder(child->alternativeName()))
                && below.insert(child->dataLocation()).second)
                pending.push_back(child->dataLocation());
    }
    // Each location is taken once, so folders that name each other end the walk.
    while (!pending.empty()) {
        const auto found = byLocation.find(pending.back());
        pending.pop_back();
        if (found == byLocation.end())
            continue;
        for (const auto& child : found->second->children())
            if (child->isDirectory() && !isDotName(*child) && below.insert(child->dataLocation()).second)
                pending.push_back(child->dataLocation());
    }
    return below;
}
