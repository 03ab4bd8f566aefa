#include "recovery/kn_recover/ScanLosses.h"

#include "recovery/src/Korvane.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

ScanLosses::ScanLosses(const KN::Korvane& engine)
    : FUnreadable(engine.getUnreadableRanges())
    , FVolumeNotes(engine.getVolumeNotes())
    , FLostFolderBlocks(engine.getLostDirectoryBlocks())
    , FBrokenFolderChains(engine.getBrokenDirectoryChains())
    , FSourceEnd(engine.getSourceEnd())
    , FVolumesEnd(engine.getVolumesEnd())
{
    // A volume read in a way that may lose files says so in a note that counts as a loss.
    FVolumeLosses = uint64_t(std::count_if(FVolumeNotes.begin(), FVolumeNotes.end(),
        [](const std::string& note) { return note.starts_with("incomplete:"); }));
}

void ScanLosses::print(uint32_t blockSize, uint64_t filesPartial, uint64_t filesFailed) const
{
    if (!FUnreadable.empty()) {
        std::string text;
        for (const auto& [first, count] : FUnreadable)
            text += (text.empty() ? "" : ", ") + std::to_string(first) + "+" + std::to_string(count);
        std::fprintf(stderr, "kn_recover: unreadable blocks of %u bytes (first+count): %s\n", blockSize, text.c_str());
    }
    printVolumeLosses();
    if (filesFailed != 0 || filesPartial != 0)
        std::fprintf(stderr,
            "kn_recover: incomplete: %" PRIu64 " files partial, %" PRIu64 " files lost (their lines say why)\n",
            filesPartial, filesFailed);
}

void ScanLosses::printVolumeLosses() const
{
    for (const std::string& note : FVolumeNotes)
        std::fprintf(stderr, "kn_recover: %s\n", note.c_str());
    // Entries in folder sectors that could not be read are files the user never hears of
    // otherwise.
    if (FLostFolderBlocks != 0)
        std::fprintf(stderr,
            "kn_recover: incomplete: %" PRIu64
            " folder sector%s could not be read; the entries in %s (up to %" PRIu64 ") are lost\n",
            FLostFolderBlocks, FLostFolderBlocks == 1 ? "" : "s", FLostFolderBlocks == 1 ? "it" : "them",
            FLostFolderBlocks * 16);
    // What lay past the end is lost whatever the mode, and a cut inside the tables shows no file
    // at all.
    if (cutShort())
        std::fprintf(stderr,
            "kn_recover: incomplete: the source ends before its volume does: it holds %" PRIu64
            " bytes, its volume runs to byte %" PRIu64 " (%.2f%% of it is there)\n",
            FSourceEnd, FVolumesEnd, 100.0 * double(FSourceEnd) / double(FVolumesEnd));
    if (FBrokenFolderChains != 0)
        std::fprintf(stderr,
            "kn_recover: incomplete: the chain%s of %" PRIu64 " folder%s break%s off; entries past the break may be lost\n",
            FBrokenFolderChains == 1 ? "" : "s", FBrokenFolderChains, FBrokenFolderChains == 1 ? "" : "s",
            FBrokenFolderChains == 1 ? "s" : "");
}

int ScanLosses::exitStatus(
    ErrorCodes::EResult result, uint64_t filesFailed, uint64_t filesPartial, bool interrupted) const
{
    // A file that could not be saved is a loss the user must not miss.
    if (result == ErrorCodes::resOK && filesFailed != 0)
        return int(ErrorCodes::resIOError);
    // Saved, but not whole: the user must look at those files, or at the source, which ends
    // before its volume does.
    if (result == ErrorCodes::resOK && (filesPartial != 0 || folderLosses() != 0 || cutShort()) && !interrupted)
        return int(ErrorCodes::resIncompleteIO);
    // A stop that came while the last files were being written, or after, finds the engine past
    // its last question: the run still ends as stopped, never killed, so that a script can tell
    // it from a whole run. The handlers stay until the end for that.
    if (interrupted && result == ErrorCodes::resOK)
        return int(ErrorCodes::resCancelled);
    return int(result);
}
