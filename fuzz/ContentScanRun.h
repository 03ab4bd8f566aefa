// The content scan as the fuzz targets run it over their input as a small image: every content
// type enabled, files may overlap, one examined position per 512-byte block, as the recovery
// engine runs it.
#pragma once

#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentType.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>

namespace Fuzz {

/// An analyzer with every content type enabled and overlapping files allowed; kept for the
/// whole run, as the engine keeps one for a whole device.
inline ContentRecognition::ContentAnalyzer* newScanAnalyzer()
{
    auto* created = new ContentRecognition::ContentAnalyzer;
    for (uint32_t i = 0; i < created->contentTypeCount(); ++i)
        created->contentType(i)->setEnabled(true);
    (void)created->setOverlapping(true);
    return created;
}

/// Scans the input to its end; check(file, image size) sees every file the scan reports.
template <typename Check>
void scanInput(ContentRecognition::ContentAnalyzer& analyzer, const uint8_t* data, size_t size, Check check)
{
    Utils::PointerRandomAccessStream stream(data, size);
    Utils::RandomAccessStreamDataView view(&stream);
    if (analyzer.begin(view, view.blockCount(), 0, 1) != ErrorCodes::resOK)
        __builtin_trap();
    ContentRecognition::RecognizedFile file;
    while (!analyzer.isFinished()) {
        if (analyzer.scanStep() != ErrorCodes::resOK)
            break;
        while (analyzer.popResult(file))
            check(file, view.size());
    }
    (void)analyzer.end();
}

} // namespace Fuzz
