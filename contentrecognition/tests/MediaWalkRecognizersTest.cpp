// The audio, video and container recognizers that size files by their own walk: Director
// resources, Korg songs, MIDI files, transport streams, RIFF/RIFX forms and SMAF files, on
// hand-made headers and on files made by sox, ffmpeg and python3.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerAdobeDirectorCompressedResource.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKorgSong.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMTS.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMusicalInstrumentDigitalInterface.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerResourceInterchangeFileFormat.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerSyntheticmusicMobileApplicationFormat.h"

#include "contentrecognition/tests/SparseDataView.h"
#include "contentrecognition/tests/WalkRecognizerTesting.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace WalkTesting;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the highest byte first, so 0x300 becomes 00 00 03 00. The four bytes must already exist
// in the vector, as the access is unchecked.
void putBE32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

void putLE32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Copies the characters without a terminating zero and overwrites in place; the vector must
// already reach past the end of the text.
void putText(Bytes& bytes, size_t at, const std::string& text)
{
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

// Only the order 'X' stores the field big-endian; any other letter, including the invalid 'Z',
// gets little-endian. The buffer is not grown to match the field: a field of 4096 in 512 bytes is
// still expected to give 4104, so the size must come from the header alone.
Bytes riff(char order, uint32_t field, const std::string& form, size_t length = 512)
{
    Bytes bytes(length, 0);
    putText(bytes, 0, std::string("RIF") + order);
    if (order == 'X')
        putBE32(bytes, 4, field);
    else
        putLE32(bytes, 4, field);
    putText(bytes, 8, form);
    return bytes;
}

/// `count` packets of `packet` bytes (a 4-byte prefix each when prefixed), then `tail` bytes of
/// 0x11, which hold no sync byte.
Bytes transportStream(uint32_t packet, bool prefixed, uint32_t count, uint32_t tail = 1024)
{
    // The product is widened to 64 bits before the tail is added. A tail of 0 makes the data end
    // exactly with the last packet.
    Bytes bytes(uint64_t(packet) * count + tail, 0x11);
    for (uint32_t j = 0; j < count; ++j) {
        uint8_t* at = bytes.data() + uint64_t(j) * packet;
        // Clear the whole packet first, so that the one sync byte set below is the only 0x47 in
        // it. With a prefix it lies at 4, and the next one is still a full packet length further
        // on.
        std::memset(at, 0x00, packet);
        at[prefixed ? 4 : 0] = 0x47;
    }
    return bytes;
}

// The track count in the header is independent of the chunks that follow, so a test can announce
// more tracks than it supplies.
Bytes midi(uint16_t tracks, const std::vector<std::pair<std::string, uint32_t>>& chunks, size_t padding = 64)
{
    // The 14 bytes are the tag, the length 6 and three 16-bit fields: format 1, the number of
    // tracks and a division left at 0.
    Bytes bytes(14, 0);
    putText(bytes, 0, "MThd");
    putBE32(bytes, 4, 6);
    bytes[9] = 1;
    bytes[10] = uint8_t(tracks >> 8);
    bytes[11] = uint8_t(tracks);
    for (const auto& [tag, length] : chunks) {
        const size_t at = bytes.size();
        // A chunk of 0x10000 bytes or more gets only its 8-byte header, so the overflow case with
        // a length of 0xFFFFFFF8 needs no 4 GiB buffer.
        bytes.resize(at + 8 + (length < 0x10000 ? length : 0), 0x55);
        putText(bytes, at, tag);
        putBE32(bytes, at + 4, length);
    }
    bytes.resize(bytes.size() + padding, 0);
    return bytes;
}

/// A valid Korg song header (stored length E = P3 + B - A = 1976), followed by `records`
/// 484-byte records and then a block that is none; `change` alters the header first.
Bytes korg(uint32_t records, const std::function<void(Bytes&)>& change = nullptr)
{
    // The 512 bytes after the last record leave room for the block that ends the run of records.
    Bytes bytes(1976 + 484 * records + 512, 0);
    putText(bytes, 0, "KORGP");
    bytes[5] = 1;
    putBE32(bytes, 20, 1976);
    // These two words are A and B, the bounds for the next two values: A is allowed, B is not.
    // Their difference of 0x200 is 512, and 1464 + 512 gives the stored length of 1976. The last
    // value, 0x2FF, is the highest one that passes.
    putBE32(bytes, 32, 0x100);
    putBE32(bytes, 36, 0x300);
    putBE32(bytes, 40, 0x100);
    putBE32(bytes, 44, 0x2FF);
    // The count of used slots must agree with the 200 slot bytes after it, where 0xFF marks a free
    // one. Slots 7 and 90 are used here, hence 2. A used slot holds an index below 200.
    bytes[843] = 2;
    std::memset(bytes.data() + 844, 0xFF, 200);
    bytes[844 + 7] = 1;
    bytes[844 + 90] = 0;
    putBE32(bytes, 1052, 1464); // P3 = P4 + P5 with P1 = 0
    putBE32(bytes, 1056, 1064);
    putBE32(bytes, 1060, 400);
    // Word 0 of each record stays zero and words 1 to 95 are written little-endian, unlike the
    // header fields. Every third word is zero, so a record mixes zero and non-zero words; the 100
    // bytes after word 95 stay zero.
    for (uint32_t r = 0; r < records; ++r) {
        const size_t at = 1976 + 484 * r;
        for (uint32_t w = 1; w < 96; ++w)
            putLE32(bytes, at + 4 * w, w % 3 == 0 ? 0 : w);
    }
    putLE32(bytes, 1976 + 484 * records, 7); // the first word of a record is 0
    // The change comes last so that it can override any field set above. It does not adjust
    // dependent fields: a test that alters one term of a sum must also fix the others if the
    // header is to stay valid.
    if (change)
        change(bytes);
    return bytes;
}

// The analysis is deferred into a callable, so that it runs inside the loop at the end of the
// test, where a mismatch is reported with the name of the case.
struct Case {
    const char* Name;
    std::function<Outcome()> Run;
    Outcome Expected;
};

} // namespace

TEST(MediaWalkRecognizersTableTest, SizesAndRejections)
{
    using Director = ContentRecognizerAdobeDirectorCompressedResource;
    using Korg = ContentRecognizerKorgSong;
    using Midi = ContentRecognizerMusicalInstrumentDigitalInterface;
    using Mts = ContentRecognizerMTS;
    using Riff = ContentRecognizerResourceInterchangeFileFormat;
    using Smaf = ContentRecognizerSyntheticmusicMobileApplicationFormat;

    // The length is little-endian under this tag and counts the 8 header bytes too: 1000 stored
    // gives a file of 1000.
    Bytes xfir(1024, 0);
    putText(xfir, 0, "XFIR");
    putLE32(xfir, 4, 1000);
    Bytes smaf(512, 0);
    putText(smaf, 0, "MMMD");
    // Here the length is big-endian and leaves out the 8 header bytes, so 2000 gives 2008, more
    // than the 512 bytes supplied.
    putBE32(smaf, 4, 2000);
    Bytes smafOverflow = smaf;
    // Adding the 8 header bytes to 0xFFFFFFF8 gives exactly 2^32, which is 0 in 32 bits.
    putBE32(smafOverflow, 4, 0xFFFFFFF8);

    // Some lambdas capture the buffers above by reference, so the table must be run within this
    // test. A rejected header or stream gives none(), while a walk that needs bytes past the end
    // of the data gives threw(); the two must not be mixed up when a case is added.
    const std::vector<Case> cases = {
        // The length field is the whole resource.
        { "director", [&] { return analyzeBytes<Director>(xfir); }, file(1000, FileInf::ftAdobeDCR) },
        { "smaf", [&] { return analyzeBytes<Smaf>(smaf); }, file(2008, FileInf::ftSMAF) },
        // A length that only fits when taken modulo 2^32 is no SMAF file.
        { "smaf overflow", [&] { return analyzeBytes<Smaf>(smafOverflow); }, none() },

        { "rifx wave", [] { return analyzeBytes<Riff>(riff('X', 4096, "WAVE")); },
            file(4104, FileInf::ftWAV) },
        { "riff avi", [] { return analyzeBytes<Riff>(riff('F', 4096, "AVI ")); },
            file(4104, FileInf::ftAVI) },
        { "riff rmid", [] { return analyzeBytes<Riff>(riff('F', 600, "RMID")); }, file(608, FileInf::ftRMI) },
        { "riff cdra", [] { return analyzeBytes<Riff>(riff('F', 600, "CDRA")); }, file(608, FileInf::ftCDR) },
        { "riff cdrb", [] { return analyzeBytes<Riff>(riff('F', 600, "CDRB")); }, file(608, FileInf::ftCDT) },
        { "riff cdr9", [] { return analyzeBytes<Riff>(riff('F', 600, "CDR9")); }, file(608, FileInf::ftPAT) },
        { "riff cmx1", [] { return analyzeBytes<Riff>(riff('F', 600, "CMX1")); }, file(608, FileInf::ftCMX) },
        { "riff acon", [] { return analyzeBytes<Riff>(riff('F', 600, "ACON")); }, file(608, FileInf::ftANI) },
        { "riff dls", [] { return analyzeBytes<Riff>(riff('F', 600, "DLS ")); }, file(608, FileInf::ftDLS) },
        { "riff webp", [] { return analyzeBytes<Riff>(riff('F', 600, "WEBP")); },
            file(608, FileInf::ftWEBP) },
        { "riff qlcm", [] { return analyzeBytes<Riff>(riff('F', 600, "QLCM")); }, file(608, FileInf::ftQCP) },
        { "rifx other form", [] { return analyzeBytes<Riff>(riff('X', 4096, "XYZW")); },
            file(4104, FileInf::ftRIFF) },
        { "neither RIFF nor RIFX", [] { return analyzeBytes<Riff>(riff('Z', 4096, "WAVE")); }, none() },
        // Fields of 0xFFFFFFF8 and more wrap below 8 when taken modulo 2^32.
        { "riff overflow", [] { return analyzeBytes<Riff>(riff('F', 0xFFFFFFF8, "WAVE")); }, none() },
        { "riff largest", [] { return analyzeBytes<Riff>(riff('F', 0xFFFFFFF7, "WAVE")); },
            file(0xFFFFFFFF, FileInf::ftWAV) },

        { "ts prefixed, 300 packets", [] { return analyzeBytes<Mts>(transportStream(192, true, 300)); },
            file(57600, FileInf::ftMTS) },
        { "ts 150 packets", [] { return analyzeBytes<Mts>(transportStream(188, false, 150)); }, none() },
        // A stream up to the end of the data is counted up to there.
        { "ts to the end of the data", [] { return analyzeBytes<Mts>(transportStream(188, false, 250, 0)); },
            file(250 * 188, FileInf::ftMTS) },
        // Two coarse steps of 2048 packets, then the fine count finds the break.
        { "ts of 4100 packets", [] { return analyzeBytes<Mts>(transportStream(188, false, 4100, 200000)); },
            file(4100 * 188, FileInf::ftMTS) },
        { "ts of 204-byte packets", [] { return analyzeBytes<Mts>(transportStream(204, false, 201)); },
            file(201 * 204, FileInf::ftMTS) },
        { "ts without a second sync byte", [] { return analyzeBytes<Mts>(transportStream(210, false, 300)); },
            none() },
        // The 200 packets must all be there to read.
        { "ts shorter than 200 packets",
            [] { return analyzeBytes<Mts>(transportStream(188, false, 150, 0)); }, threw() },

        { "midi of three tracks",
            [] {
                // Each chunk takes 8 bytes more than its length, so the walk goes from 14 to 122,
                // 180 and 196. It stops there because the three announced tracks are used up.
                return analyzeBytes<Midi>(midi(3, { { "MTrk", 100 }, { "MTrk", 50 }, { "MTrk", 8 } }));
            },
            file(14 + 108 + 58 + 16, FileInf::ftMID) },
        // A chunk that is no track ends the file at its start.
        { "midi with a foreign second chunk",
            [] {
                // The header promises three tracks, but the walk stops at 14 + 108 = 122. The
                // valid "MTrk" behind the foreign chunk is not looked for.
                return analyzeBytes<Midi>(midi(3, { { "MTrk", 100 }, { "XXXX", 50 }, { "MTrk", 8 } }));
            },
            file(122, FileInf::ftMID) },
        { "midi of no track", [] { return analyzeBytes<Midi>(midi(0, {})); }, file(14, FileInf::ftMID) },
        // Taken modulo 2^32 the chunk would not advance the walk.
        { "midi chunk length overflow",
            [] {
                // The chunk starts at 14, and 8 + 0xFFFFFFF8 is 0 in 32 bits, so a wrapped sum
                // would leave the position at 14.
                return analyzeBytes<Midi>(midi(2, { { "MTrk", 0xFFFFFFF8 } }));
            },
            none() },
        { "midi running into the end of the data",
            [] {
                // The first track ends at 14 + 38 = 52 and only 4 bytes follow, too few for the
                // 8-byte header of the second announced track.
                return analyzeBytes<Midi>(midi(2, { { "MTrk", 30 } }, 4));
            },
            threw() },

        { "korg stored length with two records", [] { return analyzeBytes<Korg>(korg(2)); },
            file(1976 + 968, FileInf::ftSNG) },
        { "korg without records", [] { return analyzeBytes<Korg>(korg(0)); }, file(1976, FileInf::ftSNG) },
        // With another stored length the size is the computed one and no record is looked for.
        { "korg stored length differs",
            [] { return analyzeBytes<Korg>(korg(2, [](Bytes& b) { putBE32(b, 20, 5000); })); },
            file(1976, FileInf::ftSNG) },
        { "korg P1 set",
            [] {
                // Here P1 carries the sum 1064 + 400 = 1464, and P2 adds 36 to reach P3 = 1500.
                // The length computed from that is 1500 + 512 = 2012, so the stored length has to
                // change as well.
                return analyzeBytes<Korg>(korg(0, [](Bytes& b) {
                    putBE32(b, 1044, 1464); // P1 = P4 + P5
                    putBE32(b, 1048, 36); // P3 = P1 + P2
                    putBE32(b, 1052, 1500);
                    putBE32(b, 20, 2012);
                }));
            },
            file(2012, FileInf::ftSNG) },
        { "korg slot index 200",
            [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { b[844 + 7] = 200; })); }, none() },
        { "korg used-slot count differs",
            [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { b[843] = 3; })); }, none() },
        { "korg no used slot", [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { b[843] = 0; })); },
            none() },
        { "korg song value at the upper bound",
            [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { putBE32(b, 44, 0x300); })); }, none() },
        { "korg bounds not ascending",
            [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { putBE32(b, 36, 0x100); })); }, none() },
        { "korg sums disagree",
            [] { return analyzeBytes<Korg>(korg(0, [](Bytes& b) { putBE32(b, 1060, 401); })); }, none() },
        // P4 + P5 equals P3 only modulo 2^32.
        { "korg sum overflow",
            [] {
                // 0xFFFFFFFF + 1465 is 2^32 + 1464, which in 32 bits would pass for the unchanged
                // P3 of 1464.
                return analyzeBytes<Korg>(korg(0, [](Bytes& b) {
                    putBE32(b, 1056, 0xFFFFFFFF);
                    putBE32(b, 1060, 1465);
                }));
            },
            none() },
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing case by name.
    for (const Case& entry : cases)
        EXPECT_EQ(entry.Run(), entry.Expected) << entry.Name;
}

// For this recognizer analyze() only judges the header. Even when it returns true there is no
// result yet and isAnalyzed() stays false, so a caller must not take a true return as a finished
// analysis.
TEST(MediaWalkRecognizersTest, KorgHeaderTestLeavesTheWalkForLater)
{
    // The byte at 4 may be 'P' or 'c', and the byte at 5 must be 1. Each rejected row breaks just
    // one of the two, so both are shown to be checked.
    for (const auto& [kind, version, plausible] : std::vector<std::tuple<char, uint8_t, bool>> {
             { 'P', 1, true }, { 'c', 1, true }, { 'P', 2, false }, { 'X', 1, false } }) {
        Bytes bytes = korg(0);
        bytes[4] = uint8_t(kind);
        bytes[5] = version;
        TestViews::MemoryDataView view(bytes, 1, 1 << 20);
        ContentRecognizerKorgSong recognizer(&view);
        EXPECT_EQ(recognizer.analyze(), plausible) << kind << int(version);
        EXPECT_FALSE(recognizer.isAnalyzed());
        EXPECT_TRUE(recognizer.results().empty());
    }
}

TEST(MediaWalkRecognizersTest, UnknownRiffFormIsLoggedEscaped)
{
    // The capture has to exist before the recognizer runs, or the message would be missed.
    LogTest::LogCapture capture;
    // The explicit length of 4 keeps the zero byte in the form type. An unknown form is still
    // sized, 600 + 8 = 608, and falls back to the general RIFF type.
    EXPECT_EQ(analyzeBytes<ContentRecognizerResourceInterchangeFileFormat>(
                  riff('F', 600, std::string("A\nB\0", 4))),
        file(608, FileInf::ftRIFF));
    // Only messages that mention RIFF are kept, so unrelated log output cannot fail the test,
    // while a second RIFF message would.
    std::vector<std::string> lines;
    for (const std::string& message : capture.messages()) {
        if (message.find("RIFF") != std::string::npos)
            lines.push_back(message);
    }
    // The form type comes from the device: control bytes must not break the log line.
    EXPECT_EQ(lines, std::vector<std::string> { "Unrecognized RIFF content: A\\x0AB\\x00" });
}

TEST(MediaWalkRecognizersTest, TransportStreamCountIsBounded)
{
    // A stream of sync bytes over 64 GiB of data (a device filled with 0x47, say): counting
    // stops past the type's largest size, with one read per 2048 packets.
    constexpr uint64_t Size = uint64_t(64) << 30;
    // Fills each buffer at the moment it is read, so the 64 GiB never have to exist in memory.
    struct Filled : TestViews::SparseDataView {
        using SparseDataView::SparseDataView;
        const uint8_t* data(uint64_t offset, uint32_t length) override
        {
            // The base class still serves the request, and a null result is handed on unchanged
            // instead of being written to.
            const uint8_t* bytes = SparseDataView::data(offset, length);
            if (bytes)
                std::memset(const_cast<uint8_t*>(bytes), 0x47, length);
            return bytes;
        }
    } filled(Size);
    const Outcome outcome = analyzeView<ContentRecognizerMTS>(filled);
    // The reported size lies beyond the largest allowed one, which shows that the count ended
    // because of that limit and not at a break in the stream.
    EXPECT_GT(outcome.Size, DefinitionMTS.MaxAllowedSize);
    // The first term allows one read per 2048 packets of 188 bytes, that is per 385,024 bytes. The
    // 2048 leaves room for one fine count over a single coarse step, and the 300 for the check of
    // the first 200 packets. Reading every packet up to the limit would exceed this.
    EXPECT_LT(filled.reads(), DefinitionMTS.MaxAllowedSize / 188 / 2048 + 2048 + 300);
}

TEST(MediaWalkRecognizersTest, ToolMadeFilesAreSizedAndTyped)
{
    // The expected sizes and types come from the sample list, not from literals here, so a
    // regenerated sample needs no change in this test.
    const std::map<std::string, Sample> made = samples();
    // One recognizer serves several rows: the RIFF one must handle both byte orders and two forms,
    // the MTS one both packet layouts.
    const std::vector<std::pair<std::string, std::function<Outcome(const Bytes&)>>> files = {
        { "tone.wav", analyzeBytes<ContentRecognizerResourceInterchangeFileFormat> },
        { "tone_rifx.wav", analyzeBytes<ContentRecognizerResourceInterchangeFileFormat> },
        { "tone.avi", analyzeBytes<ContentRecognizerResourceInterchangeFileFormat> },
        { "tone.ts", analyzeBytes<ContentRecognizerMTS> },
        { "tone.m2ts", analyzeBytes<ContentRecognizerMTS> },
        { "song.mid", analyzeBytes<ContentRecognizerMusicalInstrumentDigitalInterface> },
        { "movie.dcr", analyzeBytes<ContentRecognizerAdobeDirectorCompressedResource> },
        { "song.sng", analyzeBytes<ContentRecognizerKorgSong> },
        { "tone.mmf", analyzeBytes<ContentRecognizerSyntheticmusicMobileApplicationFormat> },
    };
    for (const auto& [name, run] : files) {
        // This has to be an ASSERT, because at() below throws for a name that is not in the list.
        ASSERT_EQ(made.count(name), 1u) << name;
        Bytes bytes = sample(name);
        // Check the raw file before the padding is added. A sample that does not match its list
        // entry then stops the test here and is not mistaken for a wrong result of the recognizer.
        ASSERT_EQ(bytes.size(), made.at(name).Size) << name;
        // What follows the file in the data is foreign: no sync byte, no record, no track.
        bytes.resize(bytes.size() + 512, 0x11);
        const Outcome outcome = run(bytes);
        EXPECT_EQ(outcome.Size, made.at(name).Size) << name;
        // The recorded type name has two leading characters that fileTypeName() does not return,
        // so they are cut off before the comparison.
        EXPECT_STREQ(FileInf::fileTypeName(outcome.Type), made.at(name).FileType.substr(2).c_str()) << name;
    }
}

TEST(MediaWalkRecognizersTest, ScanOfAnImageCarvesEveryFileExactly)
{
    // The image takes the files one after another in the order of the calls. Types are mixed on
    // purpose of coverage: a file sized too long would reach into its successor, which the scan
    // must still find.
    SampleImage image(400, 0, 100);
    image.put("tone.ts", DefinitionMTS, "MTS", FileInf::ftMTS);
    // All RIFF files share one definition and class suffix; the file type expected for each, WAV
    // or AVI, depends on the form found in its header.
    image.put(
        "tone.wav", DefinitionResourceInterchangeFileFormat, "ResourceInterchangeFileFormat", FileInf::ftWAV);
    image.put("song.mid", DefinitionMusicalInstrumentDigitalInterface, "MusicalInstrumentDigitalInterface",
        FileInf::ftMID);
    image.put("tone_rifx.wav", DefinitionResourceInterchangeFileFormat, "ResourceInterchangeFileFormat",
        FileInf::ftWAV);
    image.put("movie.dcr", DefinitionAdobeDirectorCompressedResource, "AdobeDirectorCompressedResource",
        FileInf::ftAdobeDCR);
    image.put(
        "tone.avi", DefinitionResourceInterchangeFileFormat, "ResourceInterchangeFileFormat", FileInf::ftAVI);
    image.put("song.sng", DefinitionKorgSong, "KorgSong", FileInf::ftSNG);
    image.put("tone.mmf", DefinitionSyntheticmusicMobileApplicationFormat,
        "SyntheticmusicMobileApplicationFormat", FileInf::ftSMAF);
    // The second transport stream uses the same definition as the first but has another packet
    // layout, and it is the last file placed, with no further header behind it.
    image.put("tone.m2ts", DefinitionMTS, "MTS", FileInf::ftMTS);
    // Confirm that the samples fit into the 400 blocks before scanning; larger samples need a
    // larger image.
    ASSERT_LE(image.nextBlock(), 400u);
    image.expectScanFindsEveryFile();
}
