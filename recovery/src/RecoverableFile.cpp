/*
 * Answers the host's questions about one found file from the record it owns, which must not be
 * null because every getter reads through it. Two answers are worked out rather than stored:
 * whether the file is partial, and why. Both join what the record says with the unreadable ranges
 * that WriterThread::copy puts there just before it calls finish, so they can change while the
 * copy runs. The learned identification depends on the same test.
 */
#include "recovery/src/RecoverableFile.h"

#include "fileinf/src/FileInfo.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "recovery/src/RecoverableFileImpl.h"

namespace KN {

RecoverableFile::RecoverableFile(std::unique_ptr<RecoverableFileImpl> record)
    : FImpl(std::move(record))
{
}

// Defined here because the header only declares the record's type, and unique_ptr needs the
// complete type to delete it.
RecoverableFile::~RecoverableFile() = default;

bool RecoverableFile::isContentRecovered() const { return FImpl->FContentRecovered; }
const char* RecoverableFile::getName() const { return FImpl->FName.c_str(); }
uint64_t RecoverableFile::getSize() const { return FImpl->FSize; }
uint64_t RecoverableFile::getOffset() const { return FImpl->FOffset; }
FileInf::EFileType RecoverableFile::getFileType() const { return FImpl->FFileType; }
const char* RecoverableFile::getFileSystem() const { return FImpl->FFileSystem; }
const char* RecoverableFile::getOriginalPath() const { return FImpl->FOriginalPath.c_str(); }
bool RecoverableFile::isOriginalDeleted() const { return FImpl->FDeleted; }
uint64_t RecoverableFile::getVolumeOffset() const { return FImpl->FVolumeOffset; }
uint32_t RecoverableFile::getVolumeCount() const { return FImpl->FVolumeCount; }

bool RecoverableFile::isPartial() const { return FImpl->FPartial || !FImpl->FUnreadable.empty(); }

std::string RecoverableFile::getPartialReason() const
{
    std::string reason = FImpl->FPartial ? FImpl->FPartialReason : std::string();
    if (!FImpl->FUnreadable.empty()) {
        // The separator goes in only after a first reason, so a file with nothing but unreadable
        // ranges starts with their text.
        reason += reason.empty() ? "" : "; ";
        reason += "unreadable bytes (offset+length) written as zeros:";
        // Ranges are kept as [begin, end) but told as offset and length: (1024, 1536) becomes "
        // 1024+512".
        for (const auto& [begin, end] : FImpl->FUnreadable)
            reason += " " + std::to_string(begin) + "+" + std::to_string(end - begin);
    }
    return reason;
}

const std::vector<std::pair<uint64_t, uint64_t>>& RecoverableFile::getUnreadableRanges() const
{
    return FImpl->FUnreadable;
}

const std::string& RecoverableFile::getFailureReason() const { return FImpl->FFailureReason; }

std::unique_ptr<FileInf::FileInfo> RecoverableFile::learnedIdentification() const
{
    if (!FImpl->FIdentified || isPartial())
        return nullptr;
    // A copy, because the learned information is shared and const while the size has to be set for
    // this file.
    auto info = std::make_unique<FileInf::FileInfo>(*FImpl->FIdentified);
    info->setFileSize(FImpl->FSize);
    return info;
}

void RecoverableFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    // A null file system is dumped as empty text, since std::string cannot be built from null.
    dumper.member("FContentRecovered", FImpl->FContentRecovered)
        .member("FName", FImpl->FName)
        .member("FFileSystem", std::string(FImpl->FFileSystem ? FImpl->FFileSystem : ""))
        .member("FOriginalPath", FImpl->FOriginalPath)
        .member("FDeleted", FImpl->FDeleted)
        .member("FSize", FImpl->FSize)
        .member("FPartial", FImpl->FPartial)
        .member("FUnreadable", uint64_t(FImpl->FUnreadable.size()))
        .member("FOffset", FImpl->FOffset)
        .member("FVolumeOffset", FImpl->FVolumeOffset)
        .member("FVolumeCount", uint64_t(FImpl->FVolumeCount))
        .member("FFileType", uint32_t(FImpl->FFileType))
        .member("FIdentified", FImpl->FIdentified != nullptr);
}

} // namespace KN
