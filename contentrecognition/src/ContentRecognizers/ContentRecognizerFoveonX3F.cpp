// ContentRecognition::ContentRecognizerFoveonX3F.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerFoveonX3F.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

// The pointer to the directory that closes the file follows the directory this closely.
constexpr uint64_t PointerReach = 512;

} // namespace

ErrorCodes::EResult ContentRecognizerFoveonX3F::doAnalyze()
{
    const uint64_t maxSize = FDefinition->MaxAllowedSize;
    uint64_t last = 0;
    for (uint64_t directory = findSearchPattern(0, 0, maxSize); directory != Utils::DataView::NotFound;
         directory = findSearchPattern(0, directory + 4, maxSize)) {
        uint8_t pointer[4];
        Utils::writeLittleEndian32(pointer, uint32_t(directory));
        const uint64_t found = FView->find(pointer, 4, directory, directory + PointerReach);
        if (found != Utils::DataView::NotFound) {
            addResult(FDefinition->primaryFileType(), found + 4);
            return ErrorCodes::resOK;
        }
        last = directory + 4;
    }
    // Without a pointer the file is taken to end with the last directory mark.
    addResult(FDefinition->primaryFileType(), last);
    return ErrorCodes::resOK;
}
