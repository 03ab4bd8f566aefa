// FileInf::FileTypeCHM over a help file compiled by chmcmd and over hand-built headers.
#include "fileinf/src/FileTypeCHM.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace FileInfTest;

namespace {

// Checks that the estimated size of a CHM file is the number stored in the header section that an
// offset field points to. A compiled sample is tried alone and with other data behind it, which
// must not change the result. Built headers then place the section inside or outside the data.
TEST(FileTypeCHMTest, ReadsTheRecordedSizeOfACompiledFile)
{
    const Bytes sample = readDocumentSample("chm_chmcmd.chm");
    const auto expected = documentSampleValues("chm_chmcmd.chm");
    for (const Bytes& bytes : { sample, sample + junkAfter(0, 1000) }) {
        const std::unique_ptr<FileInfo> info = identifyBuffer(bytes.data(), bytes.size());
        EXPECT_EQ(info->fileType(), ftCHM);
        EXPECT_EQ(info->estimatedFileSize(), std::stoull(expected.at("size")));
    }
}

// The offset is little-endian at bytes 56 to 63 and the size lies 8 bytes into the section, so
// 0x60 puts it at 0x68. The length must be at least 64, as these writes are unchecked.
Bytes header(uint64_t sectionOffset, uint64_t fileSize, size_t length)
{
    Bytes bytes(length, 0);
    bytes[0] = 'I', bytes[1] = 'T', bytes[2] = 'S', bytes[3] = 'F';
    for (int i = 0; i < 8; ++i) {
        bytes[56 + i] = uint8_t(sectionOffset >> (8 * i));
        if (sectionOffset + 8 + i < length)
            bytes[sectionOffset + 8 + i] = uint8_t(fileSize >> (8 * i));
    }
    return bytes;
}

TEST(FileTypeCHMTest, SectionOutsideTheFileIsDeclined)
{
    // The recorded 123456 differs from the 256 bytes present, so the estimate can only come from
    // the field.
    const Bytes good = header(0x60, 123456, 0x100);
    MemoryView goodView(good);
    const std::unique_ptr<FileInfo> info = identifyView(goodView, good.size());
    EXPECT_EQ(info->fileType(), ftCHM);
    EXPECT_EQ(info->estimatedFileSize(), 123456u);

    // Past the end, and so far that adding the field's place wraps round to the header.
    for (uint64_t offset : { uint64_t(0x100), ~uint64_t(0) - 7 }) {
        SCOPED_TRACE(offset);
        const Bytes bad = header(offset, 0, 0x100);
        MemoryView badView(bad);
        EXPECT_NE(identifyView(badView, bad.size())->fileType(), ftCHM);
    }
}

} // namespace
