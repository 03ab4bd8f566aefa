// FileSystems::DeletedOverlaps: deleted files whose runs share clusters. They cannot all be
// right: the clusters hold the data of the one written last, so each keeps its run only up to
// the first cluster that a file written after it takes, with its own run or, where present
// files stood in its way, with the clusters past them that its data went on into. A file's first
// bytes of its name's type are its own whatever another's run says. Among runs of files whose
// write times are alike, the one whose first bytes are of the type its name says keeps what
// they share from one whose are not; where that tells nothing either, none keeps it.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class DeletedOverlaps {
public:
    /// A deleted file as far as present files leave it its run; `writtenAt` orders write times
    /// (0 where its entry gives none); `around`: the clusters its data would have taken from its
    /// first on, passing over those present files hold, in bytes.
    /// `fit`: nameFits of its first bytes.
    void add(VolumeObjectImpl& deleted, uint64_t writtenAt, Utils::ExtentSet around, int fit);
    /// 1 where the bytes begin as a file of the name's type begins (JPEG, PNG, text...), -1 where
    /// the name's type is known and they do not, 0 where the name says no type known here.
    static int nameFits(const std::string& name, const uint8_t* bytes, size_t length);
    /// Cuts each file's run where another's begins to share it, its reason naming that file.
    void settle(uint64_t clusterBytes);

private:
    struct File {
        VolumeObjectImpl* Object;
        uint64_t WrittenAt;
        Utils::ExtentSet Around;
        int Fit;
    };
    std::vector<File> FFiles;
};

} // namespace FileSystems
