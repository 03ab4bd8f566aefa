// Which identified types name a found file more precisely than the scan did: those its content
// type lists after the scanned one, never another content type's or an unknown one.
#include "contentrecognition/src/TypeRefinement.h"

#include <gtest/gtest.h>

using namespace FileInf;
using ContentRecognition::mayRefineScannedType;
using ContentRecognition::refinesScannedType;

TEST(TypeRefinementTest, OnlyTheScannedContentTypesOwnFurtherTypesRefineIt)
{
    // clang-format off
    struct Case { EFileType scanned, identified; bool refines; };
    const Case cases[] = {
        { ftZIP, ftODT, true }, { ftZIP, ftODS, true }, { ftZIP, ftODP, true },
        { ftZIP, ftDOCX, true }, { ftZIP, ftXLSX, true }, { ftZIP, ftPPTX, true },
        { ftZIP, ftZIP, false }, { ftZIP, ftUnknown, false }, { ftZIP, ftPNG, false },
        { ftASF, ftWMV, true }, { ftMOV, ftMP4, true }, { ftExifJPEG, ftMPO, true },
        { ftExifJPEG, ftJFIFJPEG, false }, { ftODT, ftZIP, false }, { ftPNG, ftODT, false },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(refinesScannedType(c.scanned, c.identified), c.refines)
            << fileTypeName(c.scanned) << " as " << fileTypeName(c.identified);
    EXPECT_TRUE(mayRefineScannedType(ftZIP));
    EXPECT_TRUE(mayRefineScannedType(ftOLEStream));
    EXPECT_FALSE(mayRefineScannedType(ftPNG));
    EXPECT_FALSE(mayRefineScannedType(ftODT));
}
