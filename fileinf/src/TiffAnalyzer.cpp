// FileInf::TiffAnalyzer: the TIFF and camera-raw classification and the per-type size rules.
#include "fileinf/src/TiffAnalyzer.h"

#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace FileInf;

namespace {

// Decides which TIFF-based format a parsed file has and how long the file is. Construction does
// all the work: it reads the camera strings, then builds a path of answers to yes/no and value
// questions until a table knows it, then applies the size rule of the type found. The size rules
// share one running size, which starts at the end of the parsed structure and is raised, rounded
// or replaced step by step, so their order matters. Data that the structure does not reference,
// such as appended JPEGs, trailers or padding, is looked for just behind that running size.
std::string lowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lowered;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal and does
// not throw.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A multiple of unit stays as it is: with unit 512, 1000 becomes 1024 and 1024 stays 1024. The
// unit must not be 0.
uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// The answers of levels 0 to 5 in the exact spelling of classificationStep. The closing "::" lets
// the make of level 6 be appended directly.
constexpr std::string_view Base = "NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::NoRoot888ASI::";
constexpr std::string_view BaseASI = "NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::Root888ASI::";

// A key is a path cut off at the level where the type is settled. The lookup stops at its first
// hit, so a key that extends another key would never be reached. The spelling must match
// classificationStep and the results of normalizeMake exactly.
const std::map<std::string, EFileType>& classificationTable()
{
    static const std::map<std::string, EFileType> Table = [] {
        const std::string base(Base);
        const std::string baseASI(BaseASI);
        const std::string noMake = base + "NoMake::1::RootImage::No9003::NoDC25::";
        const std::string noMakeASI = baseASI + "NoMake::1::RootImage::No9003::NoDC25::";
        // clang-format off
        return std::map<std::string, EFileType> {
            { "DNGVersion", ftDNG },
            { "NoDNGVersion::C5D8", ftCR2 },
            { "NoDNGVersion::NoC5D8::C515", ftSTI },
            { "NoDNGVersion::NoC5D8::NoC515::DNGPD::DSLR", ftARW },
            { "NoDNGVersion::NoC5D8::NoC515::DNGPD::NoDSLR", ftSR2 },
            { base + "Canon", ftTIFF },
            { base + "Eastman Kodak Company::1::NoRootImage", ftKDC },
            { base + "Eastman Kodak Company::1::RootImage::9003::DC25", ftK25 },
            { base + "Eastman Kodak Company::1::RootImage::9003::NoDC25", ftKDC },
            { base + "Eastman Kodak Company::1::RootImage::No9003", ftKDC },
            { base + "Hasselblad::1", ft3FR },
            { base + "Hasselblad::2", ftFFF },
            { base + "JVC", ftTIFF },
            { base + "Kodak::1::RootImage::9003", ftDCR },
            { base + "Kodak::1::RootImage::No9003", ftTIFF },
            { base + "Konica Minolta", ftTIFF },
            { base + "Mamiya", ftMEF },
            { base + "Minolta", ftTIFF },
            { base + "Nikon::1::NoRootImage", ftNRW },
            { base + "Nikon::1::RootImage", ftNEF },
            { base + "Nikon::2", ftTIFF },
            { noMake + "NoRoot8606PKTS::NoRoot85FF", ftTIFF },
            { noMake + "NoRoot8606PKTS::Root85FF", ftTIFF },
            { noMake + "Root8606PKTS", ftMOS },
            { base + "NoMake::2", ftTIFF },
            { base + "NoMake::3", ftFFF },
            { base + "Olympus", ftTIFF },
            { base + "Pentax", ftPEF },
            { base + "Phase One", ftTIFF },
            { base + "Samsung", ftPEF },
            { base + "Seiko", ftERF },
            { base + "Sony::1", ftTIFF },
            { base + "Sony::2", ftSRF },
            { noMakeASI + "NoRoot8606PKTS", ftHDR },
            { noMakeASI + "Root8606PKTS::Root85FF::NoRoot8602", ftHDR },
            { noMakeASI + "Root8606PKTS::Root85FF::Root8602", ftMOS },
        };
        // clang-format on
    }();
    return Table;
}

// Must equal the number of cases in classificationStep; a level beyond them would add an empty
// answer to the path.
constexpr uint32_t ClassificationLevels = 14;

} // namespace

TiffAnalyzer::TiffAnalyzer(TiffParser& reader)
    : FReader(reader)
{
    FMake = readStringTag(271);
    FModel = readStringTag(272);
    FSoftware = readStringTag(305);
    // An absent make gets a word of its own, because the table has keys for files without one.
    FNormalizedMake = FMake.empty() ? "NoMake" : normalizeMake(FMake);
    FTypeFound = findTiffType();
    // A type is found only when there is a root file, which is why the size rules can use file()
    // without a null check.
    if (FTypeFound)
        FSizeFound = computeFileSize();
}

// An absent root, an absent tag and an unreadable value all give an empty string, so callers
// cannot tell them apart.
std::string TiffAnalyzer::readStringTag(uint16_t tagId) const
{
    const TiffFile* root = FReader.file();
    if (!root)
        return {};
    const TiffTag* tag = root->findTag(tagId, false);
    std::string text;
    if (!tag || !tag->readString(FReader, 128, text))
        return {};
    return Utils::trim(text);
}

// Prefix rows accept further words behind the name, the others need the whole text to match. An
// unlisted make gets a result that no table key contains, and some listed ones have no key either;
// such files end as ftTIFF unless an earlier level settled them.
std::string TiffAnalyzer::normalizeMake(std::string_view make)
{
    const std::string lowered = lowerAscii(Utils::trim(make));
    struct Row {
        const char* word;
        bool prefix;
        const char* result;
    };
    static const Row Rows[] = {
        { "mamiya", true, "Mamiya" },
        { "canon", true, "Canon" },
        { "eastman kodak company", false, "Eastman Kodak Company" },
        { "hasselblad", false, "Hasselblad" },
        { "jvc", false, "JVC" },
        { "kodak", false, "Kodak" },
        { "konica minolta", false, "Konica Minolta" },
        { "leica", true, "Leica" },
        { "minolta", true, "Minolta" },
        { "nikon", true, "Nikon" },
        { "olympus", true, "Olympus" },
        { "pentax", true, "Pentax" },
        { "phase one", true, "Phase One" },
        { "ricoh", true, "Ricoh" },
        { "samsung", true, "Samsung" },
        { "seiko", true, "Seiko" },
        { "si0", false, "SI0" },
        { "sony", false, "Sony" },
        { "sinar", true, "Sinar" },
    };
    // The comparison is against lowered text, so the words in the rows must be in lower case.
    for (const Row& row : Rows) {
        if (row.prefix ? startsWith(lowered, row.word) : lowered == row.word)
            return row.result;
    }
    return "UNHANDLED: " + lowered;
}

bool TiffAnalyzer::hasRootTag(uint16_t tagId) const
{
    const TiffFile* root = FReader.file();
    return root && root->findTag(tagId, false);
}

std::string TiffAnalyzer::classificationStep(uint32_t level) const
{
    // Lowering makes the comparisons independent of case, so the words compared with must be lower
    // case too.
    const auto first4 = [](const std::string& text) { return lowerAscii(text.substr(0, 4)); };
    switch (level) {
    case 0:
        return hasRootTag(50706) ? "DNGVersion" : "NoDNGVersion";
    case 1:
        return hasRootTag(50648) ? "C5D8" : "NoC5D8";
    case 2:
        return hasRootTag(50453) ? "C515" : "NoC515";
    case 3:
        return hasRootTag(50740) ? "DNGPD" : "NoDNGPD";
    case 4:
        return first4(FModel) == "dslr" ? "DSLR" : "NoDSLR";
    case 5: {
        const TiffFile* root = FReader.file();
        const TiffTag* tag = root ? root->findTag(34954, false) : nullptr;
        // The tag's presence is not enough: it must also have directories attached.
        return tag && !tag->FIFDs.empty() ? "Root888ASI" : "NoRoot888ASI";
    }
    case 6:
        return FNormalizedMake;
    case 7:
        // The number of directories is itself the answer, so a key with "::1" matches exactly one
        // directory.
        return std::to_string(FReader.file() ? FReader.file()->FIFDs.size() : 0);
    case 8:
        // Image data counts whether it is referenced as strips (273) or as tiles (324).
        return hasRootTag(273) || hasRootTag(324) ? "RootImage" : "NoRootImage";
    case 9:
        return hasRootTag(36867) ? "9003" : "No9003";
    case 10:
        return first4(FSoftware) == "dc25" ? "DC25" : "NoDC25";
    case 11: {
        const std::string pkts = first4(readStringTag(34310));
        // The second word is the first one reversed, so the mark is recognised in either byte
        // order.
        return pkts == "pkts" || pkts == "stkp" ? "Root8606PKTS" : "NoRoot8606PKTS";
    }
    case 12:
        return hasRootTag(34303) ? "Root85FF" : "NoRoot85FF";
    case 13:
        return hasRootTag(34306) ? "Root8602" : "NoRoot8602";
    default:
        return {};
    }
}

// Joins the answers of all levels without stopping, whereas findTiffType stops at the first path
// in the table.
std::string TiffAnalyzer::classificationPath() const
{
    std::string path;
    for (uint32_t level = 0; level < ClassificationLevels; ++level) {
        if (!path.empty())
            path += "::";
        path += classificationStep(level);
    }
    return path;
}

bool TiffAnalyzer::findTiffType()
{
    const TiffFile* root = FReader.file();
    const ETiffSignature signature = root ? root->FSignature : tsNone;
    switch (signature) {
    case tsTiffLSB:
    case tsTiffMSB: {
        FTrueTIFFHeader = true;
        const auto& table = classificationTable();
        std::string path;
        // The path grows by one answer and is looked up each time, so later questions are not
        // asked once a key fits. A file with tag 50706 is settled at level 0 by "DNGVersion"; one
        // without it needs at least two levels.
        for (uint32_t level = 0; level < ClassificationLevels; ++level) {
            if (!path.empty())
                path += "::";
            path += classificationStep(level);
            if (const auto hit = table.find(path); hit != table.end()) {
                FFileType = hit->second;
                return true;
            }
        }
        // A path the table does not know still counts as found, as a plain TIFF.
        FFileType = ftTIFF;
        return true;
    }
    case tsOlympusLSB:
    case tsOlympusMSB:
        FFileType = ftORF;
        FTrueTIFFHeader = false;
        return true;
    case tsPanasonicLSB: {
        FTrueTIFFHeader = false;
        const std::string version = readStringTag(1);
        // The second character decides: "0310" has '3' and gives ftRW2, "0220" has '2' and does
        // not. The cast makes bytes from 0x80 up negative, so they do not pass as greater.
        FFileType = version.size() >= 2 && int8_t(version[1]) > '2' ? ftRW2 : ftLeicaPanasonicRAW;
        return true;
    }
    default:
        LOG_ERROR(this) << "Unhandled signature type " << int32_t(signature);
        return false;
    }
}

uint64_t TiffAnalyzer::fileEnd() const { return FFileEnd; }

// Only raises, never lowers. It relies on FFileEnd, which computeFileSize sets before any rule
// runs.
void TiffAnalyzer::raiseToFileEnd() { FFileSize = std::max(FFileSize, fileEnd()); }

// Looks for the 8-byte mark from the current size up to window bytes on. A hit moves the size just
// behind the mark; without one the size stays.
void TiffAnalyzer::trailerSearch(uint64_t window)
{
    const uint64_t found = FReader.find("cbipcbbl", 8, FFileSize, FFileSize + window);
    if (found != Utils::DataView::NotFound)
        FFileSize = found + 8;
}

// Takes up to count JPEGs, each searched within window bytes of the previous one's end. The result
// tells whether one was taken; an exception gives false, but the size keeps the end of those taken
// before it.
bool TiffAnalyzer::jpegChain(uint64_t window, uint32_t count)
{
    static const uint8_t Start[] = { 0xFF, 0xD8, 0xFF };
    bool taken = false;
    try {
        uint64_t position = FFileSize;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t start = FReader.find(Start, sizeof Start, position, position + window);
            if (start == Utils::DataView::NotFound)
                break;
            JPEGParser jpeg(FReader, start, FReader.size());
            if (jpeg.parse(4) == psFailed)
                break;
            // The JPEG's size counts from its own start, so start is added to get back to file
            // offsets. A partial parse is accepted here.
            FFileSize = start + jpeg.fileSize();
            position = FFileSize;
            taken = true;
        }
    } catch (...) {
        return false;
    }
    return taken;
}

void TiffAnalyzer::canonStep()
{
    // The rounding applies only when a JPEG was appended; otherwise the size is left unrounded.
    if (FNormalizedMake == "Canon" && jpegChain(512, 2))
        FFileSize = roundUp(FFileSize, 16);
}

void TiffAnalyzer::phaseOneStep()
{
    if (FNormalizedMake != "Phase One")
        return;
    // The block must end in 15 zero bytes and 0x3E. Those 16 bytes start 538308 behind the size,
    // so a match adds 538308 + 16 = 538324.
    const uint8_t* bytes = FReader.data(FFileSize + 538308, 16);
    if (!bytes || bytes[15] != 0x3E)
        return;
    for (int i = 0; i < 15; ++i) {
        if (bytes[i] != 0)
            return;
    }
    FFileSize += 538324;
}

// Runs out of data without failing: the size reached so far then stands, so the result is true on
// every path.
bool TiffAnalyzer::cr2Rule()
{
    static const char OptionalData[] = "CANON OPTIONAL DATA";
    const uint8_t* bytes = FReader.data(FFileSize, 19);
    if (!bytes)
        return true;
    // Without the optional block the trailer mark is searched instead; the two are alternatives.
    if (std::memcmp(bytes, OptionalData, 19) != 0) {
        trailerSearch(32768);
        return true;
    }
    const uint8_t* length = FReader.data(FFileSize + 24, 4);
    if (!length)
        return true;
    // The length is big-endian whatever the file's byte order, and excludes the 28 bytes up to its
    // own end: a length of 1000 adds 1028.
    FFileSize += uint64_t(Utils::readBigEndian32(length)) + 28;
    bytes = FReader.data(FFileSize, 19);
    if (bytes && std::memcmp(bytes, OptionalData, 19) == 0) {
        static const uint8_t End[] = { 0xFF, 0xD9 };
        // A second block is not measured by a length; the size moves behind the first FF D9 found
        // within 256 bytes, or stays at the block's start.
        const uint64_t found = FReader.find(End, 2, FFileSize, FFileSize + 256);
        if (found != Utils::DataView::NotFound)
            FFileSize = found + 2;
    }
    return true;
}

// Adds the root's strip byte count to the structure end, so the image data is taken to follow the
// structure directly. Without a readable count there is no size.
bool TiffAnalyzer::srfRule()
{
    const TiffTag* counts = FReader.file()->findTag(279, false);
    uint32_t count = 0;
    if (!counts || !counts->readUnsigned(FReader, count))
        return false;
    FFileSize += count;
    return true;
}

bool TiffAnalyzer::sonyRule()
{
    const TiffFile* root = FReader.file();
    const TiffTag* subIFDs = root->findTag(330, false);
    const TiffTag* privateData = root->findTag(50740, false);
    if (!subIFDs || !privateData)
        return false;
    // With parsed sub-directories the strips give the end. Otherwise it is put together from a
    // base x and a length a found through the private data.
    if (!subIFDs->FIFDs.empty()) {
        FFileSize = FReader.stripEnd();
    } else {
        uint64_t x = 0;
        // An out-of-line value contributes its own position, an inline one the number stored in
        // it.
        if (subIFDs->FOutOfLine) {
            x = subIFDs->FValueOffset;
        } else {
            uint32_t first = 0;
            if (!subIFDs->readUnsigned(FReader, first))
                return false;
            x = first;
        }
        uint8_t pointer[4];
        try {
            const uint8_t* bytes = privateData->data(FReader, 0, 4);
            if (!bytes)
                return false;
            std::memcpy(pointer, bytes, 4);
        } catch (const Utils::DataAccessError&) {
            return false;
        }
        // The private data's first four bytes are, in the file's byte order, the position of the
        // block to check.
        const uint64_t o = root->readU32(pointer);
        const uint8_t* block = FReader.data(o, 512);
        if (!block || block[0] != 0x00 || block[1] != 0x4D || block[2] != 0x52 || block[3] != 0x49)
            return false;
        // The word at 4 says how far behind it the size word lies: k = 8 puts it at byte 12. The
        // block's 512 bytes allow k up to 504.
        const uint64_t k = root->readU32(block + 4);
        // The size word must lie inside the block that was read.
        if (4 + k + 4 > 512)
            return false;
        const uint64_t a = root->readU32(block + 4 + k);
        // An end beyond 256 MiB is taken as not found.
        if (x + a > 0x10000000)
            return false;
        FFileSize = x + a;
    }
    if (FModel == "DSLR-A380")
        FFileSize = roundUp(FFileSize, 32768);
    return true;
}

// An IFD counts only if its strip offsets are stored out of line, its byte count inline, and that
// count equals the offsets' FCount. Of several, the farthest end wins and replaces the size, even
// by a smaller one; with none, the general file end is used.
void TiffAnalyzer::kdcRule()
{
    std::vector<TiffIFD*> ifds;
    FReader.file()->collectIFDs(ifds);
    uint64_t largest = 0;
    for (const TiffIFD* ifd : ifds) {
        const TiffTag* offsets = ifd->findTag(273, false);
        const TiffTag* counts = ifd->findTag(279, false);
        if (!offsets || !counts || !offsets->FOutOfLine || counts->FOutOfLine)
            continue;
        uint32_t value = 0;
        if (!counts->readUnsigned(FReader, value) || value != offsets->FCount)
            continue;
        largest = std::max(largest, uint64_t(offsets->FValueOffset) + value);
    }
    if (largest > 0)
        FFileSize = largest;
    else
        raiseToFileEnd();
}

// Largest means the farthest end, not the longest strip: offset 8000 with 100 bytes beats offset
// 1000 with 5000, as 8100 > 6000. On false, offset and count are left untouched.
bool TiffAnalyzer::largestStrip(uint32_t compression, uint64_t& offset, uint64_t& count) const
{
    std::vector<TiffIFD*> ifds;
    FReader.file()->collectIFDs(ifds);
    bool found = false;
    for (const TiffIFD* ifd : ifds) {
        const TiffTag* offsets = ifd->findTag(273, false);
        const TiffTag* counts = ifd->findTag(279, false);
        const TiffTag* compressionTag = ifd->findTag(259, false);
        uint32_t stripOffset = 0;
        uint32_t stripCount = 0;
        uint32_t stripCompression = 0;
        if (!offsets || !counts || !compressionTag || !offsets->readUnsigned(FReader, stripOffset)
            || !counts->readUnsigned(FReader, stripCount)
            || !compressionTag->readUnsigned(FReader, stripCompression))
            continue;
        if (stripCompression != compression)
            continue;
        if (!found || uint64_t(stripOffset) + stripCount > offset + count) {
            offset = stripOffset;
            count = stripCount;
            found = true;
        }
    }
    return found;
}

void TiffAnalyzer::dcrRule()
{
    uint64_t offset = 0;
    uint64_t count = 0;
    // The strip's length is rounded, not its end, and 4096 bytes follow: offset 10000 and count
    // 1000 give 10000 + 1024 + 4096 = 15120.
    if (largestStrip(65000, offset, count) && count != 0)
        FFileSize = std::max(FFileSize, offset + roundUp(count, 512) + 4096);
}

void TiffAnalyzer::hasselbladRule()
{
    uint64_t offset = 0;
    uint64_t count = 0;
    if (!largestStrip(7, offset, count) || count == 0)
        return;
    // The size is assigned only after the calls that may throw, so an exception leaves the
    // structure end in place.
    try {
        JPEGParser jpeg(FReader, offset, FReader.size());
        // Only a complete parse gives a usable length; a partial one goes on to the search for the
        // end marker.
        if (jpeg.parse(4) == psComplete) {
            FFileSize = std::max(FFileSize, roundUp(offset + jpeg.fileSize(), 512));
            return;
        }
        static const uint8_t EndFilled[] = { 0xFF, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF };
        static const uint8_t EndZeroed[] = { 0xFF, 0xD9, 0x00, 0x00, 0x00, 0x00 };
        // FF D9 alone could turn up earlier in the data, so four filler bytes must follow it. Only
        // the marker itself is counted, hence found + 2 below.
        uint64_t found = FReader.find(EndFilled, 6, offset, offset + count);
        if (found == Utils::DataView::NotFound)
            found = FReader.find(EndZeroed, 6, offset, offset + count);
        if (found != Utils::DataView::NotFound)
            FFileSize = roundUp(found + 2, 2048);
        else
            FFileSize = std::max(FFileSize, offset + count);
    } catch (...) {
    }
}

// Applies to models that start with C and end with Z or start with SP; for others the size stays
// at the raised file end.
void TiffAnalyzer::orfRule()
{
    if (FModel.size() < 2)
        return;
    const bool cz = FModel.front() == 'C' && FModel.back() == 'Z';
    const bool sp = startsWith(FModel, "SP");
    if (!cz && !sp)
        return;
    const TiffTag* offsets = FReader.file()->findTag(273, false);
    if (!offsets || !offsets->FOutOfLine)
        return;
    const uint8_t* bytes = nullptr;
    try {
        bytes = offsets->data(FReader, 0, 4);
    } catch (const Utils::DataAccessError&) {
    }
    if (!bytes)
        return;
    const uint64_t first = FReader.file()->readU32(bytes);
    // A strip that starts behind the data read so far starts the rounding at the strip.
    const uint64_t behind = FFileSize > first ? FFileSize - first : 0;
    // The padding is counted from the first strip, not from the file's start: first = 10000 and a
    // size of 20000 give 10000 + 12288 = 22288.
    FFileSize = first + roundUp(behind, 4096);
    if (!startsWith(FSoftware, "v5"))
        FFileSize += 4096;
    // Must come last, since the search starts at the padded end.
    jpegChain(256, 1);
}

bool TiffAnalyzer::panasonicRule()
{
    raiseToFileEnd();
    std::string version = readStringTag(1);
    // A missing or short version counts as major 1, for which neither rule below applies and the
    // raised file end stands. It also guarantees the two characters the loop reads.
    if (version.size() < 2)
        version = "0100";
    uint32_t major = 0;
    bool isNumber = false;
    for (size_t i = 0; i < 2 && version[i] >= '0' && version[i] <= '9'; ++i) {
        major = major * 10 + uint32_t(version[i] - '0');
        isNumber = true;
    }
    if (!isNumber)
        return true;
    const TiffFile* root = FReader.file();
    if (major >= 3) {
        const TiffTag* offsetTag = root->findTag(280, false);
        const TiffTag* widthTag = root->findTag(2, false);
        const TiffTag* heightTag = root->findTag(3, false);
        uint32_t offset = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!offsetTag || !widthTag || !heightTag || offsetTag->FOutOfLine || widthTag->FOutOfLine
            || heightTag->FOutOfLine || !offsetTag->readUnsigned(FReader, offset)
            || !widthTag->readUnsigned(FReader, width) || !heightTag->readUnsigned(FReader, height))
            return false;
        // The size is computed from the dimensions, replacing the raised one. 4000 × 3000 × 8 / 7
        // = 13714285 is rounded to 13729792 and added to the offset; the cast keeps the product
        // from overflowing 32 bits.
        FFileSize = offset + roundUp(uint64_t(width) * height * 8 / 7, 16384);
        return true;
    }
    if (major == 2) {
        const TiffTag* format = root->findTag(45, false);
        const TiffTag* offsets = root->findTag(273, false);
        const TiffTag* counts = root->findTag(279, false);
        uint32_t formatValue = 0;
        uint32_t offset = 0;
        uint32_t count = 0;
        // For format 3 the stored count is larger than the data taken: 1750000 gives 1000000
        // bytes. In other cases the raised file end stays.
        if (format && format->readUnsigned(FReader, formatValue) && formatValue == 3 && offsets && counts
            && offsets->readUnsigned(FReader, offset) && counts->readUnsigned(FReader, count))
            FFileSize = offset + uint64_t(double(count) / 1.75);
        if (FModel != "DMC-LX2" && FModel != "DMC-FZ50")
            FFileSize = roundUp(FFileSize, 512);
    }
    return true;
}

bool TiffAnalyzer::computeFileSize()
{
    // Both ends are fetched before the switch because the rules start from the first and raise to
    // the second.
    FFileSize = FReader.structureEnd();
    FFileEnd = FReader.fileEnd();
    bool found = true;
    switch (FFileType) {
    case ftTIFF:
        raiseToFileEnd();
        // Each step searches or checks behind the size the previous one left, so changing their
        // order changes where they look.
        canonStep();
        trailerSearch(8192);
        phaseOneStep();
        break;
    case ftDNG:
        raiseToFileEnd();
        jpegChain(512, 1);
        break;
    case ftCR2:
        raiseToFileEnd();
        found = cr2Rule();
        break;
    case ftNEF:
        raiseToFileEnd();
        trailerSearch(32768);
        break;
    case ftSRF:
        found = srfRule();
        break;
    case ftSR2:
    case ftARW:
        found = sonyRule();
        break;
    case ftKDC:
        kdcRule();
        break;
    case ftDCR:
        raiseToFileEnd();
        dcrRule();
        break;
    case ft3FR:
        hasselbladRule();
        break;
    case ftORF:
        raiseToFileEnd();
        orfRule();
        break;
    case ftRW2:
    case ftLeicaPanasonicRAW:
        found = panasonicRule();
        break;
    default:
        // Replaces the structure end instead of raising it, so the result may be the smaller of
        // the two.
        FFileSize = fileEnd();
        break;
    }
    // Returning false marks the size as not found, but FFileSize still holds the oversized value.
    if (found && FFileSize > MaxFileSize) {
        LOG_INFO(this) << "Size " << FFileSize << " is beyond 4 GiB - size not found";
        return false;
    }
    return found;
}

void TiffAnalyzer::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFileType", FFileType);
    dumper.member("FFileSize", FFileSize);
    dumper.member("FTrueTIFFHeader", FTrueTIFFHeader);
    dumper.member("FMake", FMake);
    dumper.member("FModel", FModel);
    dumper.member("FSoftware", FSoftware);
    dumper.member("FNormalizedMake", FNormalizedMake);
}
