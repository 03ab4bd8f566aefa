// FileInf: the probe list of the identification handlers and the identification loop.
#include "fileinf/src/Identification.h"

#include "fileinf/src/FileTypeAIFF.h"
#include "fileinf/src/FileTypeAMR.h"
#include "fileinf/src/FileTypeARJ.h"
#include "fileinf/src/FileTypeASF.h"
#include "fileinf/src/FileTypeBitmap.h"
#include "fileinf/src/FileTypeCAB.h"
#include "fileinf/src/FileTypeCHM.h"
#include "fileinf/src/FileTypeCanonCRW.h"
#include "fileinf/src/FileTypeDC2.h"
#include "fileinf/src/FileTypeDSS.h"
#include "fileinf/src/FileTypeDWG.h"
#include "fileinf/src/FileTypeFLV.h"
#include "fileinf/src/FileTypeFoveonX3F.h"
#include "fileinf/src/FileTypeFujiRAF.h"
#include "fileinf/src/FileTypeGIF.h"
#include "fileinf/src/FileTypeICO.h"
#include "fileinf/src/FileTypeJPEG.h"
#include "fileinf/src/FileTypeKodakCommonInfoRAW.h"
#include "fileinf/src/FileTypeMID.h"
#include "fileinf/src/FileTypeMP3.h"
#include "fileinf/src/FileTypeMPEG.h"
#include "fileinf/src/FileTypeMTS.h"
#include "fileinf/src/FileTypeMXF.h"
#include "fileinf/src/FileTypeMagicLantern.h"
#include "fileinf/src/FileTypeMinoltaMRW.h"
#include "fileinf/src/FileTypeNikonNDF.h"
#include "fileinf/src/FileTypeOLEStream.h"
#include "fileinf/src/FileTypePCX.h"
#include "fileinf/src/FileTypePDF.h"
#include "fileinf/src/FileTypePNG.h"
#include "fileinf/src/FileTypePSP.h"
#include "fileinf/src/FileTypePhaseOneRawTIF.h"
#include "fileinf/src/FileTypePhotoshop.h"
#include "fileinf/src/FileTypeQTK.h"
#include "fileinf/src/FileTypeQuickTime.h"
#include "fileinf/src/FileTypeRA.h"
#include "fileinf/src/FileTypeRAR.h"
#include "fileinf/src/FileTypeRIFF.h"
#include "fileinf/src/FileTypeRM.h"
#include "fileinf/src/FileTypeRTF.h"
#include "fileinf/src/FileTypeRedcode.h"
#include "fileinf/src/FileTypeSWF.h"
#include "fileinf/src/FileTypeSinarIA.h"
#include "fileinf/src/FileTypeTIFF.h"
#include "fileinf/src/FileTypeWMF.h"
#include "fileinf/src/FileTypeZIP.h"
#include "fileinf/src/WalkTally.h"

#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string_view>

using namespace FileInf;

namespace {

// Finds out what kind of file some data is by trying handlers in a fixed order. Descriptors pairs
// each handler's name with the signatures a file may start with and a factory for the handler.
// identify copies the head of the data and, for each descriptor whose signature matches, creates
// the handler and lets it fill the shared FileInfo; the first handler to accept ends the search. A
// matching signature therefore only nominates a handler, and a decline passes the file on to later
// ones. identifyView, identifyStream and identifyBuffer lead to the same loop and then record the
// file size.
consteval FileTypeSignature bytes(std::initializer_list<uint8_t> values)
{
    // FLength serves as the write index and ends up as the number of bytes stored. Since this runs
    // at compile time, a list too long for FBytes stops the build instead of writing past the
    // array.
    FileTypeSignature signature;
    for (uint8_t value : values)
        signature.FBytes[signature.FLength++] = value;
    return signature;
}

// Does for readable signatures what bytes does for binary ones. The string_view leaves out the
// literal's closing zero, so "RIFF" gives a signature of four bytes.
consteval FileTypeSignature text(std::string_view ascii)
{
    FileTypeSignature signature;
    for (char ch : ascii)
        signature.FBytes[signature.FLength++] = uint8_t(ch);
    return signature;
}

// Gives every handler class a factory of one and the same function type, so that a descriptor can
// hold a plain pointer to it. The caller owns the handler; view and info are passed on by
// reference and must outlive it if it keeps them.
template <class Handler>
std::unique_ptr<FileTypeHandler> create(Utils::DataView& view, uint64_t size, FileInfo& info)
{
    return std::make_unique<Handler>(view, size, info);
}

// Where signatures overlap the order decides: a head starting 00 may reach MRW, MPEG,
// QuickTime, Redcode and ICO/CUR in that order; FF D8 FF reaches JPEG before MP3; MTS has no
// signature and sees every file that the handlers before it declined.
// clang-format off
constexpr FileTypeDescriptor Descriptors[] = {
    { "FileTypeBitmap", { bytes({ 0x42, 0x4D }), bytes({ 0x42, 0x52 }) }, &create<FileTypeBitmap> },
    { "FileTypePCX", { bytes({ 0x0A, 0x00, 0x01 }), bytes({ 0x0A, 0x02, 0x01 }), bytes({ 0x0A, 0x03, 0x01 }), bytes({ 0x0A, 0x04, 0x01 }), bytes({ 0x0A, 0x05, 0x01 }) }, &create<FileTypePCX> },
    { "FileTypeTIFF", { bytes({ 0x4D, 0x4D, 0x00, 0x2A }), bytes({ 0x49, 0x49, 0x2A, 0x00 }), text("IIRS"), text("IIRO"), text("MMOR"), bytes({ 0x49, 0x49, 0x55, 0x00 }) }, &create<FileTypeTIFF> },
    { "FileTypeJPEG", { bytes({ 0xFF, 0xD8, 0xFF }) }, &create<FileTypeJPEG> },
    { "FileTypeMinoltaMRW", { bytes({ 0x00, 0x4D, 0x52, 0x4D }) }, &create<FileTypeMinoltaMRW> },
    { "FileTypeFujiRAF", { text("FUJIFILMCCD-RAW") }, &create<FileTypeFujiRAF> },
    { "FileTypePNG", { bytes({ 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }) }, &create<FileTypePNG> },
    { "FileTypeFoveonX3F", { text("FOVb") }, &create<FileTypeFoveonX3F> },
    { "FileTypeCanonCRW", { bytes({ 0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 0x48, 0x45, 0x41, 0x50, 0x43, 0x43, 0x44, 0x52 }) }, &create<FileTypeCanonCRW> },
    { "FileTypeNikonNDF", { bytes({ 0x4E, 0x44, 0x46, 0x00 }) }, &create<FileTypeNikonNDF> },
    { "FileTypeKodakCommonInfoRAW", { text("KodakCommonInfo") }, &create<FileTypeKodakCommonInfoRAW> },
    { "FileTypeGIF", { text("GIF87a"), text("GIF89a") }, &create<FileTypeGIF> },
    { "FileTypePhotoshop", { text("8BPS") }, &create<FileTypePhotoshop> },
    { "FileTypeSinarIA", { text("PWAD") }, &create<FileTypeSinarIA> },
    { "FileTypePhaseOneRawTIF", { text("IIII"), text("MMMM") }, &create<FileTypePhaseOneRawTIF> },
    { "FileTypeMPEG", { bytes({ 0x00, 0x00, 0x01, 0xBA }) }, &create<FileTypeMPEG> },
    { "FileTypeQuickTime", { bytes({ 0x00 }) }, &create<FileTypeQuickTime> },
    { "FileTypeRIFF", { text("RIFF") }, &create<FileTypeRIFF> },
    { "FileTypeASF", { bytes({ 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C }) }, &create<FileTypeASF> },
    { "FileTypeMP3", { bytes({ 0xFF }), text("ID3") }, &create<FileTypeMP3> },
    { "FileTypeRA", { bytes({ 0x2E, 0x72, 0x61, 0xFD }) }, &create<FileTypeRA> },
    { "FileTypeRM", { text(".RMF") }, &create<FileTypeRM> },
    { "FileTypeRedcode", { bytes({ 0x00 }) }, &create<FileTypeRedcode> },
    { "FileTypeMagicLantern", { text("MLVI") }, &create<FileTypeMagicLantern> },
    { "FileTypeDC2", { bytes({ 0x01, 0x20, 0x01, 0x00, 0x00, 0x00 }), bytes({ 0x01, 0x20, 0x0D, 0x00, 0x00, 0x00 }), bytes({ 0x01, 0x20, 0x01, 0x00, 0x01, 0x00 }), bytes({ 0x01, 0x20, 0x0D, 0x00, 0x01, 0x00 }) }, &create<FileTypeDC2> },
    { "FileTypeQTK", { text("qktk"), text("qktn") }, &create<FileTypeQTK> },
    { "FileTypeCAB", { text("MSCF") }, &create<FileTypeCAB> },
    { "FileTypeZIP", { bytes({ 0x50, 0x4B, 0x03, 0x04 }) }, &create<FileTypeZIP> },
    { "FileTypeARJ", { bytes({ 0x60, 0xEA }) }, &create<FileTypeARJ> },
    { "FileTypeRAR", { bytes({ 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00 }) }, &create<FileTypeRAR> },
    { "FileTypeMID", { text("MThd") }, &create<FileTypeMID> },
    { "FileTypeWMF", { bytes({ 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00 }), bytes({ 0x01, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00 }) }, &create<FileTypeWMF> },
    { "FileTypeOLEStream", { bytes({ 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 }) }, &create<FileTypeOLEStream> },
    { "FileTypeAMR", { bytes({ 0x23, 0x21, 0x41, 0x4D, 0x52, 0x0A }) }, &create<FileTypeAMR> },
    { "FileTypeDSS", { bytes({ 0x02, 0x64, 0x73, 0x73, 0x01, 0x00 }), bytes({ 0x03, 0x64, 0x73, 0x32, 0x02, 0x00 }) }, &create<FileTypeDSS> },
    // A cursor's head is its type (2) and then its image count, so the count is not part of it.
    { "FileTypeICO", { bytes({ 0x00, 0x00, 0x01 }), bytes({ 0x00, 0x00, 0x02, 0x00 }) }, &create<FileTypeICO> },
    { "FileTypeFLV", { text("FLV") }, &create<FileTypeFLV> },
    { "FileTypeMXF", { bytes({ 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02 }) }, &create<FileTypeMXF> },
    { "FileTypePDF", { text("%PDF-"), text("%!PS-Adobe") }, &create<FileTypePDF> },
    { "FileTypeAIFF", { text("FORM") }, &create<FileTypeAIFF> },
    { "FileTypeRTF", { text("{\\rtf") }, &create<FileTypeRTF> },
    { "FileTypeMTS", {  }, &create<FileTypeMTS> },
    { "FileTypeCHM", { text("ITSF") }, &create<FileTypeCHM> },
    { "FileTypePSP", { text("Paint Shop Pro I") }, &create<FileTypePSP> },
    { "FileTypeDWG", { text("AC10") }, &create<FileTypeDWG> },
    { "FileTypeSWF", { text("CWS"), text("FWS") }, &create<FileTypeSWF> },
};
// clang-format on
static_assert(std::size(Descriptors) == 46);

} // namespace

// Compares head with the descriptor's signatures in turn, and one match is enough. head must have
// HeadLength readable bytes, whatever the length of the signatures.
bool FileInf::signatureMatches(const FileTypeDescriptor& descriptor, const uint8_t* head)
{
    for (size_t i = 0; i < std::size(descriptor.FSignatures); ++i) {
        const FileTypeSignature& signature = descriptor.FSignatures[i];
        // An empty slot ends the list. If it is the first slot, the descriptor has no signatures
        // at all and matches every head, as FileTypeMTS does; a later empty slot means that none
        // of those before it matched.
        if (signature.FLength == 0)
            return i == 0;
        // The cut to HeadLength keeps memcmp inside head; a longer signature would be judged by
        // its first HeadLength bytes.
        const uint32_t length = std::min(signature.FLength, HeadLength);
        if (std::memcmp(signature.FBytes, head, length) == 0)
            return true;
    }
    return false;
}

// The span refers to a constant table that exists for the whole run, so callers may keep it.
std::span<const FileTypeDescriptor> FileInf::fileTypeDescriptors() { return Descriptors; }

// Answers from the signatures alone, without running a handler, so the type identify settles on
// may be a later one. A cursor's 00 00 02 00, for example, yields FileTypeQuickTime, whose single
// 00 comes earlier in the table than FileTypeICO.
const FileTypeDescriptor* FileInf::firstCandidate(const uint8_t* head)
{
    for (const FileTypeDescriptor& descriptor : Descriptors)
        if (signatureMatches(descriptor, head))
            return &descriptor;
    // Not reached with the present table, since FileTypeMTS matches any head that gets as far as
    // its entry.
    return nullptr;
}

std::unique_ptr<FileInfo> FileInf::identify(Utils::DataView& view, uint64_t size)
{
    return identify(view, size, fileTypeDescriptors());
}

namespace {
// Both totals cover the whole process and may be raised by several threads at once. Relaxed order
// is enough, because no other data depends on their values.
std::atomic<uint64_t> GFilesIdentified { 0 };
std::atomic<uint64_t> GIdentificationWalks { 0 };

/// Counts one identification and the walks made on this thread while it ran.
class IdentificationCount {
public:
    // Remembers the thread's walk count at the start, so the destructor can add just the
    // difference: 5 before and 8 after adds 3. The object must be destroyed on the thread that
    // created it, as the count belongs to that thread.
    IdentificationCount()
        : FWalksBefore(walksOnThisThread())
    {
    }
    ~IdentificationCount()
    {
        // Counting in the destructor covers every way out of identify, including the early return
        // for data without a full head.
        GFilesIdentified.fetch_add(1, std::memory_order_relaxed);
        GIdentificationWalks.fetch_add(walksOnThisThread() - FWalksBefore, std::memory_order_relaxed);
    }
    // A copy would run the destructor again and count the same identification twice.
    IdentificationCount(const IdentificationCount&) = delete;
    IdentificationCount& operator=(const IdentificationCount&) = delete;

private:
    uint64_t FWalksBefore;
};
} // namespace

// The two totals are loaded one after the other, so an identification that ends on another thread
// in between may show up in one and not the other.
IdentificationTally FileInf::identificationTally()
{
    return { GFilesIdentified.load(std::memory_order_relaxed), GIdentificationWalks.load(std::memory_order_relaxed) };
}

std::unique_ptr<FileInfo> FileInf::identify(
    Utils::DataView& view, uint64_t size, std::span<const FileTypeDescriptor> descriptors)
{
    // The object needs a name: an unnamed temporary would be destroyed at the end of this line,
    // before any walk took place.
    const IdentificationCount count;
    auto info = std::make_unique<FileInfo>();
    uint8_t head[HeadLength];
    try {
        // Copied: the handlers' reads move the view's buffers.
        std::memcpy(head, view.requireData(0, HeadLength), HeadLength);
    } catch (const Utils::DataAccessError&) {
        // Data too short to supply HeadLength bytes gets an untouched FileInfo rather than null,
        // so callers need no null check.
        return info;
    }

    for (const FileTypeDescriptor& descriptor : descriptors) {
        if (!signatureMatches(descriptor, head))
            continue;
        // The handler starts from a blank FileInfo, whatever was in it before.
        info->reset();
        // The handler lives for one turn of the loop and writes into the object that info owns.
        // Returning info moves the pointer and not that object, so the handler's reference stays
        // valid until it is destroyed.
        const std::unique_ptr<FileTypeHandler> handler = descriptor.FFactory(view, size, *info);
        bool accepted = false;
        try {
            accepted = handler->identify();
        } catch (...) {
            // A throw declines, whatever it was: a read outside the data, or an allocation
            // that a damaged field made too large.
            accepted = false;
        }
        if (accepted)
            return info;
        // A handler may have filled in some fields before it declined. Clearing them here matters
        // most after the last candidate, when no further turn would do it before info is returned.
        info->reset();
    }
    return info;
}

std::unique_ptr<FileInfo> FileInf::identifyView(Utils::DataView& view, uint64_t size)
{
    std::unique_ptr<FileInfo> info = identify(view, size);
    // The size is set after identify has returned, because the loop resets info around each
    // handler and would wipe out a value stored earlier.
    info->setFileSize(size);
    return info;
}

std::unique_ptr<FileInfo> FileInf::identifyStream(Utils::RandomAccessStream& stream)
{
    Utils::RandomAccessStreamDataView view(&stream);
    uint64_t size = stream.size();
    // A stream that cannot tell its size reports InvalidPosition. Handlers and the result then get
    // 0 instead of that marker, which would otherwise pass for a real length.
    if (size == Utils::InvalidPosition)
        size = 0;
    std::unique_ptr<FileInfo> info = identify(view, size);
    info->setFileSize(size);
    return info;
}

// Wraps the memory in a stream, so that a buffer goes through the same steps as a file. The data
// is read during the call and must stay in place until it returns.
std::unique_ptr<FileInfo> FileInf::identifyBuffer(const void* data, uint64_t length)
{
    Utils::PointerRandomAccessStream stream(data, length);
    return identifyStream(stream);
}
