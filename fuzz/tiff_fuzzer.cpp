// The TIFF reader and the classification that the TIFF and camera-raw recognizers run.
#include "fileinf/src/TiffAnalyzer.h"
#include "fileinf/src/TiffParser.h"
#include "fuzz/QuietLogs.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>

// Parses the input as a TIFF from offset 0 and classifies what was read; both results are dropped,
// so a finding shows up as a crash or as the log check's trap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    Utils::PointerRandomAccessStream stream(data, size);
    // The view takes the stream's address, so the stream is declared first and outlives it.
    Utils::RandomAccessStreamDataView view(&stream);
    FileInf::TiffParser reader(view, 0);
    // Any result but psFailed goes on to the classification.
    if (reader.parse() == FileInf::psFailed)
        return 0;
    const FileInf::TiffAnalyzer analyzer(reader);
    (void)analyzer.classificationPath();
    return 0;
}
