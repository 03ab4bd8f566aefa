// ScanLosses: what a scan on kn_recover's roads lost besides its files' lines, as
// the engine tells it once the scan has ended (folder sectors, broken folder chains, a source
// cut short, volumes read in a way that may lose files, unreadable blocks), its lines on
// standard error, and the exit status that follows with the files' outcomes. Every road says
// and answers the same for the same scan.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KN {
class Korvane;
}

class ScanLosses {
public:
    /// Of the engine's last scan.
    explicit ScanLosses(const KN::Korvane& engine);

    /// The source ends before its volume does.
    bool cutShort() const { return FVolumesEnd > FSourceEnd; }
    /// Entries or folders that may be lost: lost folder sectors, broken chains, volume notes
    /// that say so.
    uint64_t folderLosses() const { return FLostFolderBlocks + FBrokenFolderChains + FVolumeLosses; }

    /// The unreadable ranges (in blocks of blockSize), the volume losses and, where files are
    /// partial or lost, the line that counts them.
    void print(uint32_t blockSize, uint64_t filesPartial, uint64_t filesFailed) const;
    /// The volume notes and the "incomplete:" lines of entries and folders lost and of a source
    /// cut short.
    void printVolumeLosses() const;

    /// The exit status of a run: the engine's result, or what the files and the losses say.
    int exitStatus(ErrorCodes::EResult result, uint64_t filesFailed, uint64_t filesPartial, bool interrupted) const;

private:
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable;
    std::vector<std::string> FVolumeNotes;
    uint64_t FVolumeLosses = 0;
    uint64_t FLostFolderBlocks = 0;
    uint64_t FBrokenFolderChains = 0;
    uint64_t FSourceEnd = 0;
    uint64_t FVolumesEnd = 0;
};
