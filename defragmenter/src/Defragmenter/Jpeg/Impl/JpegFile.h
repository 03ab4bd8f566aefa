// ContentRecognition::Jpeg::JpegFile: a reassembled JPEG file, one or more images that follow
// each other directly on the source.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayout.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegContainer.h"

#include <memory>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::Jpeg {

class JpegFile {
public:
    void appendContainer(const std::shared_ptr<JpegContainer>& container) { FContainers.push_back(container); }
    /// 0 without images, else where the last image's next segment would begin.
    uint64_t nextParentPosition() const { return FContainers.empty() ? 0 : FContainers.back()->nextParentPosition(); }
    /// The sections of every segment of every image, in order.
    FileLayout layout() const;
    /// Some segment has a gap.
    bool isFragmented() const;
    const std::vector<std::shared_ptr<JpegContainer>>& containers() const { return FContainers; }

    /// "FContainers", then "Layout".
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::vector<std::shared_ptr<JpegContainer>> FContainers;
};

} // namespace ContentRecognition::Jpeg
