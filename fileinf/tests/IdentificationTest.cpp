// Identification: the probe list, its signatures and order, and the identification loop.
#include "fileinf/src/Identification.h"

#include "fileinf/src/FileTypeHandler.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace FileInf;

namespace {

// Declared ahead because the two types refer to each other: a Probe's script takes a TestHandler&,
// and TestHandler::identify reads the current Probe.
class TestHandler;

// What the test handlers do, and the order in which identification asked them.
struct Probe {
    // Indexes into the descriptor list given to identify, one entry for each call of a handler, in
    // call order.
    std::vector<size_t> asked;
    std::function<bool(size_t index, TestHandler& handler)> script; // empty: decline
};
// Shared by the fixture and the handlers. A factory receives just view, size and record, so a test
// cannot pass its Probe through it. This has to point at a live Probe before a TestHandler's
// identify runs.
Probe* currentProbe = nullptr;

// Stands in for the real handlers. It knows its place in the list and leaves the decision to the
// test's script, which gets the handler itself and so can reach its data and its record.
class TestHandler : public FileTypeHandler {
public:
    TestHandler(Utils::DataView& view, uint64_t size, FileInfo& info, size_t index)
        : FileTypeHandler(view, size, info)
        , FIndex(index)
    {
    }

    bool identify() override
    {
        // Recorded before the script runs, so a handler whose script throws still counts as asked.
        currentProbe->asked.push_back(FIndex);
        return currentProbe->script ? currentProbe->script(FIndex, *this) : false;
    }

private:
    size_t FIndex;
};

template <size_t I>
std::unique_ptr<FileTypeHandler> createTestHandler(Utils::DataView& view, uint64_t size, FileInfo& info)
{
    return std::make_unique<TestHandler>(view, size, info, I);
}

template <size_t... I> constexpr auto makeFactories(std::index_sequence<I...>)
{
    return std::array<FileTypeHandlerFactory, sizeof...(I)> { &createTestHandler<I>... };
}

// 64 is the longest list the tests can equip. The real probe list needs 46; beyond 64, at() in
// withTestHandlers throws std::out_of_range, and this number has to grow.
constexpr auto TestFactories = makeFactories(std::make_index_sequence<64>());

// The given descriptors' names and signatures, each with a test handler that knows its index.
std::vector<FileTypeDescriptor> withTestHandlers(std::span<const FileTypeDescriptor> descriptors)
{
    // Works on a copy, so the real table keeps its factories. Positions do not change, which lets
    // a test turn a recorded index back into the name at the same place in the original list.
    std::vector<FileTypeDescriptor> list(descriptors.begin(), descriptors.end());
    for (size_t i = 0; i < list.size(); ++i)
        list[i].FFactory = TestFactories.at(i);
    return list;
}

// Builds a signature from raw bytes. FLength serves as write position and ends as the length: "AB"
// gives 0x41, 0x42 and length 2. Zero bytes are kept if the view was made with an explicit length.
// Callers stay within the 16 bytes of a head.
FileTypeSignature signature(std::string_view ascii)
{
    FileTypeSignature s;
    for (char ch : ascii)
        s.FBytes[s.FLength++] = uint8_t(ch);
    return s;
}

// Fills the signatures from the front and leaves the rest empty, which is what ends the list. With
// no signatures at all the descriptor fits every head. Name and factory are not set here;
// withTestHandlers supplies the factory.
FileTypeDescriptor descriptor(std::initializer_list<std::string_view> signatures)
{
    FileTypeDescriptor d;
    size_t i = 0;
    for (std::string_view s : signatures)
        d.FSignatures[i++] = signature(s);
    return d;
}

// A view over bytes in 512-byte blocks, the last one filled up with zeros as a work file's is.
struct Source {
    // FView is filled from the member FBytes, since the parameter has been moved from by then.
    // That works because FBytes is declared first and so is initialized first; keep the two
    // members in this order.
    explicit Source(std::string bytes)
        : FBytes(std::move(bytes))
        , FView(std::vector<uint8_t>(FBytes.begin(), FBytes.end()), 512, 1 << 20)
    {
    }
    // Keeps the true length, which the view's padded last block no longer shows. Tests pass it to
    // identify as the file size.
    std::string FBytes;
    TestViews::MemoryDataView FView;
};

class IdentificationTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // record of calls and no script.
    void SetUp() override { currentProbe = &FProbe; }
    void TearDown() override { currentProbe = nullptr; }

    Probe FProbe;
};

} // namespace

// Pins the table itself. Order matters because identification stops at the first handler that
// accepts, so moving a row can change the result for a head that several signatures fit.
TEST(IdentificationDescriptorsTest, ProbeOrderAndSignatureCounts)
{
    const std::pair<const char*, uint32_t> expected[] = {
        { "FileTypeBitmap", 2 },
        { "FileTypePCX", 5 },
        { "FileTypeTIFF", 6 },
        { "FileTypeJPEG", 1 },
        { "FileTypeMinoltaMRW", 1 },
        { "FileTypeFujiRAF", 1 },
        { "FileTypePNG", 1 },
        { "FileTypeFoveonX3F", 1 },
        { "FileTypeCanonCRW", 1 },
        { "FileTypeNikonNDF", 1 },
        { "FileTypeKodakCommonInfoRAW", 1 },
        { "FileTypeGIF", 2 },
        { "FileTypePhotoshop", 1 },
        { "FileTypeSinarIA", 1 },
        { "FileTypePhaseOneRawTIF", 2 },
        { "FileTypeMPEG", 1 },
        { "FileTypeQuickTime", 1 },
        { "FileTypeRIFF", 1 },
        { "FileTypeASF", 1 },
        { "FileTypeMP3", 2 },
        { "FileTypeRA", 1 },
        { "FileTypeRM", 1 },
        { "FileTypeRedcode", 1 },
        { "FileTypeMagicLantern", 1 },
        { "FileTypeDC2", 4 },
        { "FileTypeQTK", 2 },
        { "FileTypeCAB", 1 },
        { "FileTypeZIP", 1 },
        { "FileTypeARJ", 1 },
        { "FileTypeRAR", 1 },
        { "FileTypeMID", 1 },
        { "FileTypeWMF", 2 },
        { "FileTypeOLEStream", 1 },
        { "FileTypeAMR", 1 },
        { "FileTypeDSS", 2 },
        { "FileTypeICO", 2 },
        { "FileTypeFLV", 1 },
        { "FileTypeMXF", 1 },
        { "FileTypePDF", 2 },
        { "FileTypeAIFF", 1 },
        { "FileTypeRTF", 1 },
        { "FileTypeMTS", 0 },
        { "FileTypeCHM", 1 },
        { "FileTypePSP", 1 },
        { "FileTypeDWG", 1 },
        { "FileTypeSWF", 2 },
    };
    const std::span<const FileTypeDescriptor> descriptors = fileTypeDescriptors();
    // Has to be an ASSERT: the loop indexes expected, which has 46 rows, by the position in
    // descriptors.
    ASSERT_EQ(descriptors.size(), 46u);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const FileTypeDescriptor& d = descriptors[i];
        EXPECT_STREQ(d.FName, expected[i].first);
        EXPECT_NE(d.FFactory, nullptr);
        uint32_t count = 0;
        // Counts up to the first empty entry. FileTypeTIFF uses six, so there the bound ends the
        // count and not an empty entry.
        while (count < 6 && d.FSignatures[count].FLength != 0)
            ++count;
        EXPECT_EQ(count, expected[i].second);
        // Looks at every entry, also those behind the first empty one. signatureMatches gets a
        // bare pointer to the head, so a signature longer than HeadLength would reach past it.
        for (const FileTypeSignature& s : d.FSignatures)
            EXPECT_LE(s.FLength, HeadLength);
    }
}

// Which handlers a head reaches, in which order: once by the signatures alone, once by running
// identification with test handlers in place of the real ones.
TEST_F(IdentificationTest, HeadsReachTheirHandlersInProbeOrder)
{
    using namespace std::string_literals;
    // One head and the handlers it must reach, in probe order. FileTypeMTS has no signature and
    // therefore appears in every row; rows listed behind it, such as FileTypeCHM, belong to
    // descriptors that follow it in the table.
    struct Case {
        const char* what;
        // Written with the s suffix so that embedded zeros count. Some literals are split, as in
        // "\x18" "ftyp", because a hex escape takes all hex digits that follow it and the f would
        // become part of the number.
        std::string head;
        std::vector<const char*> tried;
    };
    // clang-format off
    const Case cases[] = {
        { "16 zero bytes", std::string(16, '\0'),
          { "FileTypeQuickTime", "FileTypeRedcode", "FileTypeMTS" } },
        { "MPEG pack header", "\x00\x00\x01\xBA\x44\x00\x04\x00"s,
          { "FileTypeMPEG", "FileTypeQuickTime", "FileTypeRedcode", "FileTypeICO", "FileTypeMTS" } },
        { "cursor directory", "\x00\x00\x02\x00\x00\x00\x01\x00"s,
          { "FileTypeQuickTime", "FileTypeRedcode", "FileTypeICO", "FileTypeMTS" } },
        { "icon directory", "\x00\x00\x01\x00\x01\x00"s,
          { "FileTypeQuickTime", "FileTypeRedcode", "FileTypeICO", "FileTypeMTS" } },
        { "MRW", "\x00MRM\x00\x00\x00\x10"s,
          { "FileTypeMinoltaMRW", "FileTypeQuickTime", "FileTypeRedcode", "FileTypeMTS" } },
        { "QuickTime ftyp", "\x00\x00\x00\x18" "ftypmp42"s,
          { "FileTypeQuickTime", "FileTypeRedcode", "FileTypeMTS" } },
        { "JPEG", "\xFF\xD8\xFF\xE1\x00\x10" "Exif"s,
          { "FileTypeJPEG", "FileTypeMP3", "FileTypeMTS" } },
        { "MPEG audio frame", "\xFF\xFB\x90\x64"s,
          { "FileTypeMP3", "FileTypeMTS" } },
        { "ID3 tag", "ID3\x03\x00"s,
          { "FileTypeMP3", "FileTypeMTS" } },
        { "BM", "BM\x36\x00"s,            { "FileTypeBitmap", "FileTypeMTS" } },
        { "BR", "BR"s,                    { "FileTypeBitmap", "FileTypeMTS" } },
        { "both bytes count", "BX"s,      { "FileTypeMTS" } },
        { "PCX", "\x0A\x05\x01\x08"s,     { "FileTypePCX", "FileTypeMTS" } },
        { "PCX version 1", "\x0A\x01\x01"s, { "FileTypeMTS" } },
        { "TIFF LSB", "II*\x00"s,         { "FileTypeTIFF", "FileTypeMTS" } },
        { "TIFF MSB", "MM\x00*"s,         { "FileTypeTIFF", "FileTypeMTS" } },
        { "ORF", "IIRO"s,                 { "FileTypeTIFF", "FileTypeMTS" } },
        { "RW2", "IIU\x00"s,              { "FileTypeTIFF", "FileTypeMTS" } },
        { "Phase One", "IIII"s,           { "FileTypePhaseOneRawTIF", "FileTypeMTS" } },
        { "CRW", "II\x1A\x00\x00\x00HEAPCCDR"s, { "FileTypeCanonCRW", "FileTypeMTS" } },
        { "CRW, last byte off", "II\x1A\x00\x00\x00HEAPCCDX"s, { "FileTypeMTS" } },
        { "RAF", "FUJIFILMCCD-RAW 0201"s, { "FileTypeFujiRAF", "FileTypeMTS" } },
        { "Kodak", "KodakCommonInfo\x00"s, { "FileTypeKodakCommonInfoRAW", "FileTypeMTS" } },
        { "PNG", "\x89PNG\r\n\x1A\n"s,    { "FileTypePNG", "FileTypeMTS" } },
        { "GIF89a", "GIF89a"s,            { "FileTypeGIF", "FileTypeMTS" } },
        { "GIF88a", "GIF88a"s,            { "FileTypeMTS" } },
        { "ASF", "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s,
          { "FileTypeASF", "FileTypeMTS" } },
        { "DC2", "\x01\x20\x0D\x00\x01\x00"s, { "FileTypeDC2", "FileTypeMTS" } },
        { "QuickTake", "qktn"s,           { "FileTypeQTK", "FileTypeMTS" } },
        { "RAR", "Rar!\x1A\x07\x00"s,     { "FileTypeRAR", "FileTypeMTS" } },
        { "EMF", "\x01\x00\x00\x00\x58\x00\x00\x00"s, { "FileTypeWMF", "FileTypeMTS" } },
        { "DS2", "\x03" "ds2\x02\x00"s,   { "FileTypeDSS", "FileTypeMTS" } },
        { "MXF", "\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02"s, { "FileTypeMXF", "FileTypeMTS" } },
        { "PostScript", "%!PS-Adobe-3.0"s, { "FileTypePDF", "FileTypeMTS" } },
        { "RTF", "{\\rtf1\\ansi"s,        { "FileTypeRTF", "FileTypeMTS" } },
        { "CHM after MTS", "ITSF\x03\x00"s, { "FileTypeMTS", "FileTypeCHM" } },
        { "PSP after MTS", "Paint Shop Pro Image File\n"s, { "FileTypeMTS", "FileTypePSP" } },
        { "DWG after MTS", "AC1015"s,     { "FileTypeMTS", "FileTypeDWG" } },
        { "SWF after MTS", "CWS\x0A"s,    { "FileTypeMTS", "FileTypeSWF" } },
        { "nothing else", "hello, world"s, { "FileTypeMTS" } },
    };
    // clang-format on
    const std::span<const FileTypeDescriptor> real = fileTypeDescriptors();
    // Has the same order as real, so real[index].FName below names the handler that was asked.
    const std::vector<FileTypeDescriptor> testList = withTestHandlers(real);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string head = c.head;
        // Cuts as well as pads. "BR" gets 14 zeros, while "FUJIFILMCCD-RAW 0201" loses the last 4
        // of its 20 bytes. signatureMatches needs the full length behind its pointer.
        head.resize(HeadLength, '\0');

        std::vector<std::string> bySignature;
        for (const FileTypeDescriptor& d : real) {
            if (signatureMatches(d, reinterpret_cast<const uint8_t*>(head.data())))
                bySignature.push_back(d.FName);
        }
        EXPECT_EQ(bySignature, std::vector<std::string>(c.tried.begin(), c.tried.end()));

        // The fixture lives through all cases, so the calls of the previous head have to be
        // dropped.
        FProbe.asked.clear();
        Source source(head + std::string(1000, '\x55'));
        // No script is set, so each handler declines and the loop goes on to the last matching
        // descriptor. An accepting handler would hide those behind it.
        const std::unique_ptr<FileInfo> info = identify(source.FView, source.FBytes.size(), testList);
        std::vector<std::string> asked;
        for (size_t index : FProbe.asked)
            asked.push_back(real[index].FName);
        EXPECT_EQ(asked, std::vector<std::string>(c.tried.begin(), c.tried.end()));
        EXPECT_EQ(info->fileType(), ftUnknown);
    }
}

TEST_F(IdentificationTest, FirstAcceptingHandlerWinsAndOnlyItsValuesRemain)
{
    // All four descriptors fit the file, so nothing but the acceptance by handler 1 can keep
    // handlers 2 and 3 from being asked.
    const std::vector<FileTypeDescriptor> list = withTestHandlers(std::vector<FileTypeDescriptor> {
        descriptor({ "AB" }), descriptor({ "AB" }), descriptor({ "AB" }), descriptor({ "AB" }) });
    FProbe.script = [](size_t index, TestHandler& handler) {
        FileInfo& info = handler.info();
        switch (index) {
        case 0: // declines after setting details
            info.setFileType(ftGIF);
            info.setWidth(10);
            info.setHeight(20);
            return false;
        case 1:
            EXPECT_FALSE(info.isPresent(ieWidth)) << "the record is reset before each try";
            EXPECT_EQ(info.fileType(), ftUnknown);
            info.setFileType(ftPNG);
            info.setBitsPerPixel(24);
            return true;
        default:
            ADD_FAILURE() << "asked after a handler accepted";
            return true;
        }
    };
    Source source("AB" + std::string(100, '\0'));
    const std::unique_ptr<FileInfo> info = identify(source.FView, 102, list);
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 0, 1 }));
    EXPECT_EQ(info->fileType(), ftPNG);
    EXPECT_EQ(info->valueText(ieBitsPerPixel), "24");
    // Handler 1 sets no width, so a width here would be the 10 that handler 0 left behind.
    EXPECT_FALSE(info->isPresent(ieWidth));
    EXPECT_FALSE(info->isPresent(ieResolution));
    EXPECT_FALSE(info->isPresent(ieFileSize)) << "identify leaves FileSize to its wrappers";
}

TEST_F(IdentificationTest, AThrowingHandlerDeclinesAndLeavesNothingBehind)
{
    const std::vector<FileTypeDescriptor> list
        = withTestHandlers(std::vector<FileTypeDescriptor> { descriptor({ "AB" }), descriptor({ "AB" }),
            descriptor({ "AB" }), descriptor({ "AB" }), descriptor({ "AB" }) });
    FProbe.script = [](size_t index, TestHandler& handler) -> bool {
        FileInfo& info = handler.info();
        EXPECT_EQ(info.fileType(), ftUnknown);
        EXPECT_FALSE(info.isPresent(ieDeviceModel));
        // Written before the failure on purpose: the two expectations above then check, in the
        // next handler, that these values are gone.
        info.setFileType(ftTIFF);
        info.setDeviceModel("X");
        switch (index) {
        case 0:
            // Asks for 4 bytes starting at the very end, where there are none. If the call
            // returned, handler 0 would accept and the recorded calls would end at 0.
            handler.requireData(handler.size(), 4); // beyond the end of the file
            return true;
        case 1:
            throw std::bad_alloc();
        case 2:
            throw std::runtime_error("damaged");
        case 3:
            // An int has no std::exception base, so a catch clause for that class would let it
            // through.
            throw 7;
        // The last handler writes its values and then declines normally. No later try follows it,
        // so the checks after identify show that its values are removed too.
        default:
            return false;
        }
    };
    Source source("AB" + std::string(600, '\0'));
    const std::unique_ptr<FileInfo> info = identify(source.FView, 602, list);
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(info->fileType(), ftUnknown);
    // An untouched record reports the elements up to and including ieCategory as present and the
    // others as absent. Comparing all of them catches any value left by one of the five handlers.
    for (int32_t element = 0; element < ieCount; ++element)
        EXPECT_EQ(info->isPresent(EInfoElement(element)), element <= ieCategory) << element;
}

TEST_F(IdentificationTest, HandlerPresentsTheFileUnchanged)
{
    // Without signatures the handler is asked whatever the file starts with, so the content can be
    // a plain byte pattern.
    const std::vector<FileTypeDescriptor> list
        = withTestHandlers(std::vector<FileTypeDescriptor> { descriptor({}) });
    std::string bytes(3000, '\0');
    // Gives 0, 7, 14, 21 and so on, modulo 256. Neighbouring bytes differ, so data from a wrong
    // offset does not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    Source source(bytes);
    // Captures the local source and bytes by reference. That is sound as long as the script runs
    // within the identify call below, while both still exist.
    FProbe.script = [&](size_t, TestHandler& handler) {
        EXPECT_EQ(handler.fileSize(), 2999u) << "the size the caller gave, not the view's";
        EXPECT_EQ(handler.blockSize(), source.FView.blockSize());
        EXPECT_EQ(handler.blockCount(), source.FView.blockCount());
        EXPECT_EQ(handler.maxSpan(), source.FView.maxSpan());
        EXPECT_EQ(handler.absolutePosition(5), 5u);
        EXPECT_EQ(handler.spanStart(2000), source.FView.spanStart(2000));
        // Reads one byte more than the file size of 2999: the size is passed on as information and
        // does not limit access to the view.
        EXPECT_EQ(std::memcmp(handler.requireData(0, 3000), bytes.data(), 3000), 0);
        // Byte 1 is 1 * 7 = 0x07 and byte 2 is 2 * 7 = 0x0E, so the pair first occurs at offset 1.
        EXPECT_EQ(handler.find("\x07\x0E", 2, 0, 3000), 1u);
        EXPECT_FALSE(handler.isCancelled());
        return true;
    };
    identify(source.FView, 2999, list);
    // Makes sure the script ran; otherwise its expectations would go unchecked and the test would
    // pass.
    EXPECT_EQ(FProbe.asked.size(), 1u);
}

TEST_F(IdentificationTest, SignatureListEndsAtItsFirstEmptyEntry)
{
    FileTypeDescriptor gap = descriptor({ "AB" });
    gap.FSignatures[2] = signature("CD"); // behind an empty entry: never compared
    const std::vector<FileTypeDescriptor> list = withTestHandlers(
        std::vector<FileTypeDescriptor> { gap, descriptor({ "XY", "CD" }), descriptor({}) });
    Source source("CD" + std::string(14, '\0'));
    identify(source.FView, 16, list);
    // Handler 0 is skipped because its list ends at the empty second entry. Handler 1 fails on
    // "XY" but fits with "CD", so a mismatch does not end the list. Handler 2 has no signatures
    // and fits anyway.
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 1, 2 }));
}

TEST_F(IdentificationTest, AllSixteenHeadBytesCount)
{
    // The two signatures differ in their 16th byte alone, P against Q. A comparison of 15 bytes
    // would ask both handlers.
    const std::vector<FileTypeDescriptor> list = withTestHandlers(
        std::vector<FileTypeDescriptor> { descriptor({ std::string_view("ABCDEFGHIJKLMNOP", 16) }),
            descriptor({ std::string_view("ABCDEFGHIJKLMNOQ", 16) }) });
    Source source("ABCDEFGHIJKLMNOP");
    identify(source.FView, 16, list);
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 0 }));
}

TEST_F(IdentificationTest, ShortFileIsPaddedWithZerosToItsHead)
{
    // A view fills its last block with zeros, so a 10-byte file has a 16-byte head.
    const std::vector<FileTypeDescriptor> list = withTestHandlers(
        std::vector<FileTypeDescriptor> { descriptor({ std::string_view("0123456789\0\0\0\0\0\0", 16) }) });
    Source source("0123456789");
    identify(source.FView, 10, list);
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 0 }));
}

TEST_F(IdentificationTest, EmptyFileReachesNoHandler)
{
    // A descriptor without signatures would fit any head, so the size of 0 must be what keeps its
    // handler from being asked.
    const std::vector<FileTypeDescriptor> list
        = withTestHandlers(std::vector<FileTypeDescriptor> { descriptor({}) });
    Source source("");
    const std::unique_ptr<FileInfo> info = identify(source.FView, 0, list);
    EXPECT_TRUE(FProbe.asked.empty());
    EXPECT_EQ(info->fileType(), ftUnknown);
    // The caller gets a usable record even when nothing was tried.
    EXPECT_TRUE(info->isPresent(ieCategory));
}

TEST_F(IdentificationTest, IdentifyViewSetsTheFileSize)
{
    const std::vector<FileTypeDescriptor> list
        = withTestHandlers(std::vector<FileTypeDescriptor> { descriptor({}) });
    // 700 bytes of data but 650 given as size, so the text below shows that the caller's number is
    // stored and not the view's.
    Source source(std::string(700, '\0'));
    EXPECT_FALSE(identify(source.FView, 650, list)->isPresent(ieFileSize));
    // No handler of the probe list accepts zeros.
    const std::unique_ptr<FileInfo> info = identifyView(source.FView, 650);
    EXPECT_EQ(info->fileType(), ftUnknown);
    EXPECT_EQ(info->valueText(ieFileSize), "650");
}

TEST_F(IdentificationTest, WorkFileOfTenBytesHasAZeroPaddedHead)
{
    const std::vector<FileTypeDescriptor> list = withTestHandlers(
        std::vector<FileTypeDescriptor> { descriptor({ std::string_view("0123456789\0\0\0\0\0\0", 16) }) });
    const std::string bytes = "0123456789";
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    // The same check as above on a view backed by a stream, so the padding does not depend on the
    // test view. The view keeps a pointer, so the stream has to outlive it.
    Utils::RandomAccessStreamDataView view(&stream);
    identify(view, bytes.size(), list);
    EXPECT_EQ(FProbe.asked, (std::vector<size_t> { 0 }));
}

TEST_F(IdentificationTest, HandlerDumpShowsItsSizeOnly)
{
    Source source("AB");
    FileInfo info;
    // Built directly and never asked to identify, so no script is involved. The 1234 is unrelated
    // to the two bytes in the view, which shows that the dump prints the size passed in.
    TestHandler handler(source.FView, 1234, info, 0);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(handler);
    EXPECT_EQ(out.str(), "[TestHandler: Size=1234]");
}

// Runs the real handlers and does not use the fixture, so currentProbe is null here and no
// TestHandler may take part.
TEST(IdentificationEntriesTest, WrappersSetTheFileSize)
{
    // No handler of the probe list accepts these bytes.
    const std::string zeros(1000, '\0');
    const std::unique_ptr<FileInfo> fromBuffer = identifyBuffer(zeros.data(), zeros.size());
    EXPECT_EQ(fromBuffer->fileType(), ftUnknown);
    EXPECT_EQ(fromBuffer->valueText(ieFileSize), "1000");

    // Covers the first 700 of the 1000 bytes, so the size of the stream can be told from that of
    // the buffer.
    Utils::PointerRandomAccessStream stream(zeros.data(), 700);
    const std::unique_ptr<FileInfo> fromStream = identifyStream(stream);
    EXPECT_EQ(fromStream->valueText(ieFileSize), "700");

    Utils::RandomAccessStreamDataView view(&stream);
    const std::unique_ptr<FileInfo> fromView = identifyView(view, 650);
    EXPECT_EQ(fromView->valueText(ieFileSize), "650");
    EXPECT_FALSE(identify(view, 650)->isPresent(ieFileSize));

    // The pointer is valid and just the length is 0. No handler is asked for an empty file, but
    // the wrapper still records the size.
    const std::unique_ptr<FileInfo> empty = identifyBuffer(zeros.data(), 0);
    EXPECT_EQ(empty->fileType(), ftUnknown);
    EXPECT_EQ(empty->valueText(ieFileSize), "0");
}
