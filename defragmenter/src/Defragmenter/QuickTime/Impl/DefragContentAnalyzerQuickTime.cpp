// ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleAnalyzer.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"

#include "fileinf/src/QTParserNew.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace ContentRecognition::QuickTime;
using ContentRecognition::EAssembleResult;
using ContentRecognition::FileLayoutSection;

namespace {

// Rebuilds a QuickTime or MP4 file whose atoms may lie scattered in the source. assembleFile
// chains top-level atoms from position 0 into a LogicalFile and, when moov or mdat is missing,
// picks a search by what the chain holds. The searches scan for type codes, build atom lists from
// the hits and use the sample positions and SampleAnalyzer to check or reconstruct the mdat. The
// analyzer is itself the data view that the atoms read from. A successful run leaves its result in
// FFileType and FLayout.
constexpr uint64_t Unknown = ~uint64_t(0);
// Step of the scan in findAtomType, which calls find for one stretch at a time and stops at the
// first stretch with a hit.
constexpr uint64_t SearchWindow = 4194304;

// The test uses Unknown - a because a + b would already have wrapped when compared. An Unknown
// operand gives Unknown again, so an unknown position stays unknown through a sum.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return b > Unknown - a ? Unknown : a + b; }

} // namespace

// At or past the end of the source this gives size 0 and type 0, which isKnownTopLevelAtom
// refuses, so callers need no bounds check of their own. Unreadable bytes inside the source throw.
Atom64 DefragContentAnalyzerQuickTime::readAtomHeader(uint64_t position)
{
    return Atom64::read(*this, position);
}

// Last step of both createTopLevelAtomInformation forms. The verbose flag is set first because
// parseChildren copies it to the children. A container has to parse completely: one bad atom deep
// inside a moov makes the whole moov null. Other types are accepted by their header alone.
DefragContentAnalyzerQuickTime::AtomPointer DefragContentAnalyzerQuickTime::finishTopLevelAtom(const AtomPointer& atom)
{
    atom->setVerbose(FVerbose);
    if (isContainerAtomType(atom->type()) && !atom->parseChildren()) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Contents of atom could not be parsed: " << Log::fieldName("Info")
                            << atom.get();
        return nullptr;
    }
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Created atom information: " << Log::fieldName("Info") << atom.get();
    return atom;
}

// Takes the atom as one contiguous piece with the size its header declares. The caller sets the
// position in the logical file afterwards, since the source position says nothing about it.
DefragContentAnalyzerQuickTime::AtomPointer DefragContentAnalyzerQuickTime::createTopLevelAtomInformation(
    uint64_t position)
{
    const Atom64 header = readAtomHeader(position);
    // An atom shorter than its own header (a size of 0 included) would not advance a list.
    if (!isKnownTopLevelAtom(header, position, size()) || header.atomSize() < header.headerLength()) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Not a valid top level atom: " << Log::fieldName("Atom") << header;
        return nullptr;
    }
    return finishTopLevelAtom(std::make_shared<AtomInformation>(this, position));
}

// Takes a layout worked out elsewhere, such as an mdat in pieces from defragmentMdat, and keeps it
// instead of building one from the header. The header at the first source byte must still name a
// top-level atom whose declared size fits in the source from there.
DefragContentAnalyzerQuickTime::AtomPointer DefragContentAnalyzerQuickTime::createTopLevelAtomInformation(
    const FileLayoutSection& section)
{
    if (section.sourceBegin() == Unknown)
        return nullptr;
    const Atom64 header = readAtomHeader(section.sourceBegin());
    if (!isKnownTopLevelAtom(header, section.sourceBegin(), size()) || header.atomSize() < header.headerLength()) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Not a valid top level atom: " << Log::fieldName("Atom") << header;
        return nullptr;
    }
    return finishTopLevelAtom(std::make_shared<AtomInformation>(this, section));
}

// Chains atoms from source position 0, each beginning where the one before ends, until one is
// invalid or refused. A null result means that the very first header is no known top-level atom.
// The file can also come back empty: a source that starts with a possibly fragmented mdat yields
// no atoms, only the candidate position.
DefragContentAnalyzerQuickTime::FilePointer DefragContentAnalyzerQuickTime::buildFileHeadFromAtoms()
{
    const Atom64 first = readAtomHeader(0);
    if (!isKnownTopLevelAtom(first, 0, size())) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "First atom isn't valid: " << Log::fieldName("Atom") << first;
        return nullptr;
    }
    auto file = std::make_shared<LogicalFile>(this);
    file->setVerbose(FVerbose);
    uint64_t p = 0;
    uint64_t l = 0;
    // Both limits bound the work on damaged data: the count stops a long run of tiny atoms, and
    // FMaxFileSize stops a chain that goes too far.
    for (uint64_t count = 0; count < MaxTopLevelAtoms && p < FMaxFileSize; ++count) {
        const AtomPointer a = createTopLevelAtomInformation(p);
        if (!a) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Could not create atom information, ending file head atom list: "
                                << Log::fieldName("PositionInSource") << p;
            break;
        }
        // The logical position is the sum of the lengths so far: behind an ftyp of 32 bytes and a
        // moov of 5000 the next atom belongs at 5032. It has to be set before the append, since
        // insertChildAtom drops an atom without one.
        if (l != Unknown)
            a->setParentBegin(l);
        if (!appendFileHeadAtom(file, a)) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Could not append atom information, ending file head atom list: "
                                << Log::fieldName("PositionInSource") << p << Log::fieldName("Info") << a.get();
            break;
        }
        l = a->parentBegin() == Unknown ? Unknown : a->parentBegin() + a->logicalLength();
        p = a->sourceEnd();
    }
    return file;
}

// Checks the rules for the next head atom in order: duplicates, the place of ftyp, then the mdat
// cases. It inserts nothing but has one side effect: an mdat that may be fragmented is refused and
// its position stored in the file, and assembleFile later chooses a search by that.
bool DefragContentAnalyzerQuickTime::canAppendFileHeadAtom(const FilePointer& file, const AtomPointer& atom)
{
    const uint32_t type = atom->type();
    if (isFileStartAtomType(type) && file->hasChildAtom(type)) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Already have atom of same type, cannot append another: "
                            << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
        return false;
    }
    if (type == TypeFtyp && !file->isEmpty()) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "ftyp must be first atom, cannot append atom information: "
                            << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
        return false;
    }
    if (type != TypeMdat)
        return true;
    // Tested before the rule on a second mdat, so empty ones can be appended even when the file
    // already has a filled mdat.
    if (atom->logicalLength() == 8) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Empty mdat, appending as is: " << Log::fieldName("Info") << atom.get()
                            << Log::fieldName("File") << file.get();
        return true;
    }
    const AtomPointer last = file->lastChildAtom();
    // In a movie made of fragments a moof is followed by the mdat it describes, so a further
    // filled mdat is accepted only directly behind a moof.
    if (file->hasNonEmptyMdat() && !(last && last->type() == TypeMoof)) {
        LOG_WARNING(this) << std::hex << "Second mdat without preceding moof, cannot append atom information: "
                          << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
        return false;
    }
    try {
        // A known top-level atom right behind the mdat is taken as the sign that its data is
        // contiguous. For an mdat at 40 with size 1000 the header at 1040 decides.
        const uint64_t q = atom->sourceEnd();
        const Atom64 next = readAtomHeader(q);
        // A following mdat or ftyp is no such sign. Leaving mdat out also ends the recursion below
        // after one level, because the other types return before this block.
        if (next.FType != TypeMdat && next.FType != TypeFtyp && isKnownTopLevelAtom(next, q, size())) {
            // This constructor reads the header but no children, so the look ahead stays cheap.
            // The atom is only a probe; the chain creates it again when it gets there.
            auto following = std::make_shared<AtomInformation>(this, q);
            following->setVerbose(FVerbose);
            // The follower must itself be allowed in the file. If the file has a moov and another
            // moov follows, that one is taken as foreign and the mdat becomes the candidate.
            if (canAppendFileHeadAtom(file, following)) {
                if (FVerbose)
                    LOG_TRACE(this) << std::hex << "Unfragmented mdat, can append atom information: "
                                    << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
                return true;
            }
        }
    } catch (...) {
        // Nothing readable behind the mdat: it is last in the chain.
    }
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "mdat is fragmented or last in chain, setting potential mdat offset: "
                        << Log::fieldName("Info") << atom.get();
    // Also reached when reading behind the mdat threw. The mdat stays out of the file, and the
    // searches start from this position.
    file->setCandidateMdatPositionInSource(atom->sourceBegin());
    return false;
}

// The atom needs its parent position before the call. False ends the caller's list, and the file
// may then hold a new candidate mdat position.
bool DefragContentAnalyzerQuickTime::appendFileHeadAtom(const FilePointer& file, const AtomPointer& atom)
{
    if (!canAppendFileHeadAtom(file, atom))
        return false;
    file->insertChildAtom(atom);
    return true;
}

// Appends the atoms that follow an mdat already put in place, until one is invalid or refused.
// Ending early is no failure, since moov and mdat are there without them, so nothing is returned.
void DefragContentAnalyzerQuickTime::buildFileTailFromAtoms(const FilePointer& file, uint64_t position)
{
    uint64_t p = position;
    // An Unknown position is the largest 64-bit value and thus not below FMaxFileSize, so the loop
    // does not run for it.
    for (uint64_t count = 0; count < MaxTopLevelAtoms && p < FMaxFileSize; ++count) {
        // Read anew in each round, so an atom is placed at the logical end that the file has at
        // that moment.
        const uint64_t l = file->layout().logicalLength();
        const AtomPointer a = createTopLevelAtomInformation(p);
        if (!a) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Ending final atom list, could not create atom. "
                                << Log::fieldName("PositionInSource") << p << Log::fieldName("File") << file.get();
            break;
        }
        if (l != Unknown)
            a->setParentBegin(l);
        if (!appendFileTailAtom(file, a)) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Ending final atom list, could not append atom. "
                                << Log::fieldName("PositionInSource") << p << Log::fieldName("Info") << a.get()
                                << Log::fieldName("File") << file.get();
            break;
        }
        p = saturatingAdd(p, a->logicalLength());
    }
    file->updateLayout();
}

// Stricter than the head rules: ftyp and mdat are refused outright. A moov passes while the file
// has none, which assembleFileMissMoovHaveMdatHeader relies on to bring in the moov behind the
// data.
bool DefragContentAnalyzerQuickTime::canAppendFileTailAtom(const FilePointer& file, const AtomPointer& atom)
{
    const uint32_t type = atom->type();
    if (isFileStartAtomType(type) && file->hasChildAtom(type)) {
        LOG_WARNING(this) << std::hex << "Already have atom of same type, cannot append atom information: "
                          << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
        return false;
    }
    // The duplicate test above catches an ftyp only when the file already has one; this refuses it
    // in a file without one too.
    if (type == TypeFtyp) {
        LOG_WARNING(this) << std::hex << "ftyp should be first, cannot append atom information: "
                          << Log::fieldName("Info") << atom.get() << Log::fieldName("File") << file.get();
        return false;
    }
    if (type == TypeMdat) {
        LOG_WARNING(this) << std::hex << "mdat cannot be appended as tail: " << Log::fieldName("Info") << atom.get()
                          << Log::fieldName("File") << file.get();
        return false;
    }
    return true;
}

bool DefragContentAnalyzerQuickTime::appendFileTailAtom(const FilePointer& file, const AtomPointer& atom)
{
    if (!canAppendFileTailAtom(file, atom))
        return false;
    file->insertChildAtom(atom);
    return true;
}

// Returns the position of the nearest type code, or Unknown. The atom itself begins 4 bytes
// earlier, at its size field, so callers subtract 4 and must check that the hit is not below 4.
uint64_t DefragContentAnalyzerQuickTime::findAtomType(std::initializer_list<const char*> types, uint64_t from, uint64_t to)
{
    while (from < to) {
        // Stretches end 4 bytes behind a multiple of SearchWindow: from = 5000000 rounds down to
        // 4194304 and gives the end 8388612. The next round starts there and ends at 12582916, so
        // the scan moves forward.
        const uint64_t windowEnd = std::min(saturatingAdd(from / SearchWindow * SearchWindow, SearchWindow + 4), to);
        uint64_t best = Unknown;
        for (const char* type : types) {
            // All types are tried before answering, so the nearest hit wins whatever the order of
            // the list.
            const uint64_t hit = find(type, 4, from, windowEnd);
            if (hit != Unknown && hit < windowEnd)
                best = std::min(best, hit);
        }
        if (best != Unknown)
            return best;
        from = windowEnd;
    }
    return Unknown;
}

// Derives the file type from the brands in ftyp and from whether the moov holds video or sound
// tracks. A file without ftyp counts as ftMOV. Reads may throw, which assembleFile turns into a
// failure.
FileInf::EFileType DefragContentAnalyzerQuickTime::typeFromBrands(LogicalFile& file)
{
    const AtomPointer ftyp = file.uniqueChildAtom(TypeFtyp);
    if (!ftyp)
        return FileInf::ftMOV;
    const uint32_t length = uint32_t(ftyp->logicalLength() - 8);
    const uint8_t* bytes = requireData(ftyp->sourceBegin() + 8, length);
    std::string major;
    std::set<std::string> compatible;
    if (length >= 4 && isValidAtomType(Utils::readBigEndian32(bytes)))
        major.assign(reinterpret_cast<const char*>(bytes), 4);
    // The major brand fills bytes 0 to 3 and the minor version 4 to 7, so the compatible brands
    // begin at 8. A body of 20 bytes gives the offsets 8, 12 and 16. The test length >= 4 keeps
    // length - 4 from wrapping.
    for (uint32_t offset = 8; length >= 4 && offset <= length - 4; offset += 4) {
        // Entries that are no plausible type code, such as four zero bytes, are left out of the
        // set.
        if (isValidAtomType(Utils::readBigEndian32(bytes + offset)))
            compatible.emplace(reinterpret_cast<const char*>(bytes + offset), 4);
    }
    bool hasVideo = false;
    bool hasAudio = false;
    if (const AtomPointer moov = file.moov()) {
        for (const AtomPointer& trak : *moov) {
            if (trak->type() != TypeTrak)
                continue;
            const AtomPointer mdia = trak->uniqueChildAtom(fourCC("mdia"));
            const AtomPointer hdlr = mdia ? mdia->uniqueChildAtom(fourCC("hdlr")) : nullptr;
            // The handler type lies in bytes 16 to 19 of hdlr, behind the 8-byte header, 4 bytes
            // of version and flags and one more 4-byte field. A shorter atom does not contain it,
            // and the track is skipped.
            if (!hdlr || hdlr->logicalLength() < 20)
                continue;
            const uint32_t handler = requireUInt32BE(hdlr->sourceBegin() + 16);
            // Collected over all tracks, so a later sound track does not undo a video track found
            // before.
            hasVideo = hasVideo || handler == fourCC("vide");
            hasAudio = hasAudio || handler == fourCC("soun");
        }
    }
    return FileInf::QTParserNew::fileTypeFromBrands(major, compatible, hasVideo, hasAudio);
}

// Runs the whole assembly for the file expected at position 0. arExact means that the layout is
// complete, arInexact that a file was put together but its layout is not. Exceptions from the
// searches end here as arFailed.
EAssembleResult DefragContentAnalyzerQuickTime::assembleFile()
{
    FFileType = FileInf::ftMP4;
    const uint64_t absolutePos = absolutePosition(0);
    LOG_INFO(this) << std::hex << "Assembly begin: " << Log::fieldName("AbsolutePos") << absolutePos;
    // Declared outside the try so that the message after an exception can still show it; it is
    // null when building the head threw.
    FilePointer file;
    try {
        file = buildFileHeadFromAtoms();
        if (!file) {
            LOG_INFO(this) << std::hex << "Assembly end, failure: " << Log::fieldName("AbsolutePos") << absolutePos;
            return arFailed;
        }
        // When the head chain already has both atoms it is taken as it stands, without comparing
        // any samples.
        if (!file->hasMoovAndMdat()) {
            bool assembled = false;
            // The order of the tests matters. With a moov in the file, its sample tables can judge
            // an mdat at once. Without one, an empty file with a candidate began with the mdat, so
            // its head atoms are sought behind the data; if other atoms came first, only a tail
            // with the moov is sought.
            if (file->hasMoov() && file->hasCandidateMdatPosition())
                assembled = assembleFileHaveMoovHaveMdatHeader(file);
            else if (file->hasMoov())
                assembled = assembleFileHaveMoovMissMdat(file);
            else if (file->hasCandidateMdatPosition() && file->isEmpty())
                assembled = assembleFileReverseOrder(file);
            else if (file->hasNonEmptyMdat())
                assembled = assembleFileMissMoovHaveMdat(file);
            else if (file->hasCandidateMdatPosition())
                assembled = assembleFileMissMoovHaveMdatHeader(file);
            else {
                LOG_WARNING(this) << std::hex << "Can't handle " << Log::fieldName("AbsolutePos") << absolutePos
                                  << Log::fieldName("File") << file.get();
                return arFailed;
            }
            if (!assembled) {
                LOG_INFO(this) << std::hex << "Assembly end, failure: " << Log::fieldName("AbsolutePos") << absolutePos;
                return arFailed;
            }
        }
        // Kept inside the try because it reads ftyp and hdlr from the source again.
        FFileType = typeFromBrands(*file);
        FLayout = file->layout();
        if (FLayout.isComplete()) {
            LOG_INFO(this) << std::hex << "Assembly end, exact: " << Log::fieldName("AbsolutePos") << absolutePos
                           << Log::fieldName("File") << file.get();
            return arExact;
        }
        LOG_INFO(this) << std::hex << "Assembly end, ambiguous: " << Log::fieldName("AbsolutePos") << absolutePos
                       << Log::fieldName("File") << file.get();
        return arInexact;
    } catch (...) {
        // Unreadable data, exhausted memory or a table that does not fit: no file.
    }
    // An exception may arrive after FLayout was assigned, so it is emptied to match the failure.
    FLayout = FileLayout();
    LOG_WARNING(this) << std::hex << "Assembly end, exception: " << Log::fieldName("AbsolutePos") << absolutePos
                      << Log::fieldName("File") << file.get();
    return arFailed;
}

// For a head with moov and an mdat header whose data may be fragmented. The samples decide: when
// they check out, the mdat is taken as contiguous; when they are wrong, defragmentMdat looks for
// the pieces; when they cannot be checked, it is taken as contiguous with a warning. Atoms behind
// the mdat are then appended.
bool DefragContentAnalyzerQuickTime::assembleFileHaveMoovHaveMdatHeader(const FilePointer& file)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Assembly attempt: " << Log::fieldName("File") << file.get();
    // m is the source position of the mdat, z its declared size and h the logical end of the head,
    // where the mdat belongs.
    const uint64_t m = file->candidateMdatPositionInSource();
    const uint64_t z = readAtomHeader(m).atomSize();
    const uint64_t h = file->layout().logicalLength();
    SampleAnalyzer analyzer(this, file, FVerbose);
    analyzer.setGapReach(FGapSearchReach);
    // Keeps this value if the analyzer could not be initialized, which leads to the unfragmented
    // case below.
    ESampleAnalyzerResult result = UnableToEvaluate;
    if (analyzer.isInitialized()) {
        uint32_t count = 0;
        result = analyzer.validateSamples(h, m, &count);
        if (result == SamplesOk) {
            if (FVerbose)
                LOG_TRACE(this) << "Sample validation succeeded.";
        } else if (result == SamplesIncorrect) {
            if (FVerbose)
                LOG_TRACE(this) << "Sample validation failed, attempting reassembly.";
            // The section starts with what is known: source begin, logical position and length. On
            // success of defragmentMdat it is used as the layout of the mdat.
            FileLayoutSection section = FileLayoutSection::openEndedWithLength(m, h, z);
            const AtomPointer mdat = analyzer.defragmentMdat(section) ? createTopLevelAtomInformation(section) : nullptr;
            // Only this one mdat comes into question here, so a failure ends the assembly instead
            // of moving on to another hit.
            if (!mdat) {
                LOG_WARNING(this) << std::hex << "Sample reassembly failed." << Log::fieldName("Section") << section
                                  << Log::fieldName("File") << file.get();
                return false;
            }
            mdat->setParentBegin(h);
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Defragmented samples, appending atom: " << Log::fieldName("Info")
                                << mdat.get() << Log::fieldName("File") << file.get();
            file->insertChildAtom(mdat);
            // The tail is read from the source end of the layout and not from m + z, which would
            // lie too early for an mdat with gaps.
            buildFileTailFromAtoms(file, file->layout().sourceEnd());
            return true;
        }
    }
    if (result == UnableToEvaluate)
        LOG_WARNING(this) << "Sample validation could not be performed, assuming unfragmented."
                          << Log::fieldName("File") << file.get();
    // Reached for samples found correct and for samples that could not be evaluated; both take the
    // size in the header at its word.
    const AtomPointer mdat = createTopLevelAtomInformation(m);
    if (!mdat)
        return false;
    mdat->setParentBegin(h);
    file->insertChildAtom(mdat);
    buildFileTailFromAtoms(file, file->layout().sourceEnd());
    return true;
}

// For a head with moov but no mdat header behind it. Scans forward for mdat codes and tests each
// hit at rising cost: the header, the range of the samples against the size, then the samples
// themselves. A hit that fails gives way to the next one. No atom is inserted before a hit is
// accepted, so unlike the searches for a moov this one has nothing to undo.
bool DefragContentAnalyzerQuickTime::assembleFileHaveMoovMissMdat(const FilePointer& file)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Assembly attempt: " << Log::fieldName("File") << file.get();
    uint64_t s = file->layout().sourceEnd();
    // The missing atoms are looked for within the gap search's reach: past it every
    // candidate would be read far ahead of the scan.
    const uint64_t e = std::min({ saturatingAdd(s, FMaxFileSize), saturatingAdd(s, FGapSearchReach), size() });
    for (;;) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Scan for mdat atom: " << Log::fieldName("ScanPos") << s
                            << Log::fieldName("ScanEndPosition") << e << Log::fieldName("File") << file.get();
        const uint64_t t = findAtomType({ "mdat" }, s, e);
        // The size field stands in front of the type code, so a code at 1004 means an atom at
        // 1000. A code below 4 has no room for that field.
        if (t == Unknown || t < 4) {
            LOG_WARNING(this) << std::hex << "Could not find mdat: " << Log::fieldName("File") << file.get();
            return false;
        }
        const uint64_t m = t - 4;
        // Moved on before the tests, since every continue returns to the scan with this s. It goes
        // just behind the code and not behind the atom, because the size of a false hit means
        // nothing.
        s = t + 4;
        const Atom64 header = readAtomHeader(m);
        const uint64_t z = header.atomSize();
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Found potential mdat: " << Log::fieldName("MdatAtom") << header
                            << Log::fieldName("MdatBeginPos") << m << Log::fieldName("File") << file.get();
        if (!isKnownTopLevelAtom(header, m, size())) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Invalid atom: " << Log::fieldName("MdatAtom") << header
                                << Log::fieldName("File") << file.get();
            continue;
        }
        const uint64_t h = file->layout().logicalLength();
        // Built at the first plausible hit and reused for later ones: the samples come from the
        // file's moov, which stays the same while the hits change.
        if (!file->hasSamples() && !file->createSampleCollection()) {
            LOG_WARNING(this) << std::hex << "Could not create sample collection." << Log::fieldName("File")
                              << file.get();
            return false;
        }
        // b and n are the logical begin and end of the samples. They are compared with the range
        // from h to h + z that the mdat would fill behind the head.
        const uint64_t b = file->samples()->firstSamplePosition();
        const uint64_t n = file->samples()->samplesEnd();
        if (b == Unknown || b < h) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Samples begin before mdat logical position: "
                                << Log::fieldName("BeginOfSamples") << b << Log::fieldName("MdatAtom") << header
                                << Log::fieldName("File") << file.get();
            continue;
        }
        if (n > saturatingAdd(h, z)) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Samples end after mdat logical end: " << Log::fieldName("EndOfSamples")
                                << n << Log::fieldName("MdatAtom") << header << Log::fieldName("File") << file.get();
            continue;
        }
        // An mdat much larger than its samples is taken as that of another file. With z = 1000000
        // the samples have to span at least 950000 bytes.
        if (double(n - b) < 0.95 * double(z)) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Samples cover less than 95% of mdat: " << Log::fieldName("SizeOfSamples")
                                << n - b << Log::fieldName("MdatAtom") << header << Log::fieldName("File") << file.get();
            continue;
        }
        SampleAnalyzer analyzer(this, file, FVerbose);
        analyzer.setGapReach(FGapSearchReach);
        if (analyzer.isInitialized()) {
            uint32_t count = 0;
            const ESampleAnalyzerResult result = analyzer.validateSamples(h, m, &count);
            if (result == SamplesOk) {
                const AtomPointer mdat = createTopLevelAtomInformation(m);
                if (!mdat)
                    continue;
                mdat->setParentBegin(h);
                if (FVerbose)
                    LOG_TRACE(this) << std::hex << "Validated samples, appending atom: " << Log::fieldName("Info")
                                    << mdat.get() << Log::fieldName("File") << file.get();
                file->insertChildAtom(mdat);
                buildFileTailFromAtoms(file, file->layout().sourceEnd());
                return true;
            }
            // Putting pieces together is costly, so it is tried only when at least two samples
            // matched. With a count of 0 or 1 the hit is passed over as foreign data.
            if (count >= 2) {
                FileLayoutSection section = FileLayoutSection::openEndedWithLength(m, h, z);
                if (analyzer.defragmentMdat(section)) {
                    // No setParentBegin is needed here, because the section was created with the
                    // logical position h.
                    const AtomPointer mdat = createTopLevelAtomInformation(section);
                    if (!mdat)
                        continue;
                    if (FVerbose)
                        LOG_TRACE(this) << std::hex << "Defragmented samples, appending atom: "
                                        << Log::fieldName("Info") << mdat.get() << Log::fieldName("File") << file.get();
                    file->insertChildAtom(mdat);
                    buildFileTailFromAtoms(file, file->layout().sourceEnd());
                    return true;
                }
                continue;
            }
        }
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Not enough matching initial frames, ignoring mdat: "
                            << Log::fieldName("File") << file.get();
    }
}

// Logs under the function name held in the search description, so that lines from the shared
// helpers below appear under the search that called them.
#define KN_MODE_LINE(level, search) LOG_LINE_AT(level, search.function, KN_LOG_FILE).setObject(this)

// Finds the next moov or ftyp with a valid header and returns the position of that header. s is
// moved behind each hit, so the next call continues the scan and does not find the same code
// again. header belongs to the returned position and is not to be used when the result is Unknown.
uint64_t DefragContentAnalyzerQuickTime::findListBegin(
    const FilePointer& file, uint64_t& s, uint64_t e, const ListSearch& search, Atom64& header)
{
    for (;;) {
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.scan << Log::fieldName("ScanPos") << s
                                                 << Log::fieldName("ScanEndPosition") << e << Log::fieldName("File")
                                                 << file.get();
        const uint64_t t = findAtomType({ "moov", "ftyp" }, s, e);
        if (t == Unknown || t < 4) {
            if (FVerbose)
                KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.notFound << Log::fieldName("File") << file.get();
            return Unknown;
        }
        const uint64_t p = t - 4;
        s = t + 4;
        header = readAtomHeader(p);
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.found << Log::fieldName(search.atomField) << header
                                                 << Log::fieldName(search.positionField) << p << Log::fieldName("File")
                                                 << file.get();
        if (isKnownTopLevelAtom(header, p, size()))
            return p;
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << "Invalid atom: " << Log::fieldName(search.atomField)
                                                 << header << Log::fieldName("File") << file.get();
    }
}

// Appends a run of adjacent atoms from source position p, starting at logical position l, under
// head or tail rules as search.head says. Returns the source position where the run stopped, which
// lets the caller continue its scan behind the atoms already tried. If the first atom does not
// fit, p comes back unchanged.
uint64_t DefragContentAnalyzerQuickTime::appendAtomList(const FilePointer& file, uint64_t p, uint64_t l, const ListSearch& search)
{
    AtomPointer a = createTopLevelAtomInformation(p);
    for (uint64_t count = 0; count < MaxTopLevelAtoms; ++count) {
        if (!a) {
            if (FVerbose)
                KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.endCreate
                                                     << Log::fieldName(search.listPositionField) << p
                                                     << Log::fieldName("File") << file.get();
            break;
        }
        // Stopping before the append matters for the head: canAppendFileHeadAtom could otherwise
        // store this mdat as the new candidate and replace the one being assembled. The tail
        // search has a null text here, as its rules refuse an mdat anyway.
        if (search.endMdat && a->type() == TypeMdat) {
            if (FVerbose)
                KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.endMdat
                                                     << Log::fieldName(search.listPositionField) << p
                                                     << Log::fieldName("File") << file.get();
            break;
        }
        if (l != Unknown)
            a->setParentBegin(l);
        if (!(search.head ? appendFileHeadAtom(file, a) : appendFileTailAtom(file, a))) {
            if (FVerbose)
                KN_MODE_LINE(::Log::lvTrace, search) << std::hex << search.endAppend
                                                     << Log::fieldName(search.listPositionField) << p
                                                     << Log::fieldName("Info") << a.get() << Log::fieldName("File")
                                                     << file.get();
            break;
        }
        // p follows the source and l the logical file. For a list found at 8192 with l = 0, an
        // ftyp of 32 bytes moves p to 8224 and l to 32.
        l = a->parentBegin() == Unknown ? Unknown : a->parentBegin() + a->logicalLength();
        p = a->sourceEnd();
        a = createTopLevelAtomInformation(p);
    }
    return p;
}

// A cheap test ahead of defragmentMdat: the samples must cover 95% of the mdat, begin at or behind
// h and end by h + z. With h = 5000 and z = 100000, samples from 5008 to 104000 pass: they span
// 98992 bytes, at least 95000, and end before 105000.
bool DefragContentAnalyzerQuickTime::samplesFitMdat(
    const FilePointer& file, uint64_t h, uint64_t z, const Atom64& mdatHeader, const ListSearch& search)
{
    // Has to run after appendAtomList, because the samples come from the moov that the list
    // brought into the file.
    if (!file->hasSamples() && !file->createSampleCollection()) {
        KN_MODE_LINE(::Log::lvWarning, search) << std::hex << search.noSamples << Log::fieldName("File") << file.get();
        return false;
    }
    const uint64_t b = file->samples()->firstSamplePosition();
    const uint64_t n = file->samples()->samplesEnd();
    if (b == Unknown || double(n - b) < 0.95 * double(z)) {
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << "Samples cover less than 95% of mdat: "
                                                 << Log::fieldName("SizeOfSamples") << n - b << Log::fieldName("MdatAtom")
                                                 << mdatHeader << Log::fieldName("File") << file.get();
        return false;
    }
    if (b < h) {
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << "Samples begin before mdat logical position: "
                                                 << Log::fieldName("BeginOfSamples") << b << Log::fieldName("MdatAtom")
                                                 << mdatHeader << Log::fieldName("File") << file.get();
        return false;
    }
    if (n > saturatingAdd(h, z)) {
        if (FVerbose)
            KN_MODE_LINE(::Log::lvTrace, search) << std::hex << "Samples end after mdat logical end: "
                                                 << Log::fieldName("EndOfSamples") << n << Log::fieldName("MdatAtom")
                                                 << mdatHeader << Log::fieldName("File") << file.get();
        return false;
    }
    return true;
}

#undef KN_MODE_LINE

// Settings of the shared helpers for the search that builds a head. Two of them steer the code:
// the non-null text for another mdat ends the list there, and the final true selects the head
// rules. The others are names and texts for the log.
const DefragContentAnalyzerQuickTime::ListSearch DefragContentAnalyzerQuickTime::HeadSearch {
    "ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime::assembleFileReverseOrder", "Scan for head atoms: ",
    "Could not find head atoms: ", "Found potential head begin atom:", "HeadAtom", "HeadBeginPosInSource",
    "Could not create sample collection for head.", "HeadPositionInSource",
    "Ending head atom list, could not create atom: ", "Ending head atom list, found another mdat: ",
    "Ending head atom list, could not append atom: ", true };
// The same settings for a tail. The nullptr turns off the separate stop at an mdat, and the final
// false selects the tail rules.
const DefragContentAnalyzerQuickTime::ListSearch DefragContentAnalyzerQuickTime::TailSearch {
    "ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime::assembleFileMissMoovHaveMdatHeader",
    "Scan for tail atoms: ", "Could not find tail atoms: ", "Found potential tail begin atom:", "TailAtom",
    "TailBeginPos", "Could not create sample collection for tail.", "TailPositionInSource",
    "Ending tail atom list, could not create atom: ", nullptr, "Ending tail atom list, could not append atom: ",
    false };

// For a source that begins with the mdat, while ftyp and moov lie behind its data. In the logical
// file the head goes first, so the mdat's logical position is known only after a head list has
// been read. Each hit is tried in full: append the list, compare the samples, put the mdat
// together. A failed try is undone before the next hit.
bool DefragContentAnalyzerQuickTime::assembleFileReverseOrder(const FilePointer& file)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Assembly attempt: " << Log::fieldName("File") << file.get();
    const uint64_t m = file->candidateMdatPositionInSource();
    const uint64_t z = readAtomHeader(m).atomSize();
    // The scan begins where the mdat would end in one piece; head atoms in front of that point are
    // not looked for.
    uint64_t s = saturatingAdd(m, z);
    // The missing atoms are looked for within the gap search's reach: past it every
    // candidate would be read far ahead of the scan.
    const uint64_t e = std::min({ saturatingAdd(s, FMaxFileSize), saturatingAdd(s, FGapSearchReach), size() });
    // Holds the file as it was before the current try. The file object is assigned from it rather
    // than replaced, so the caller's pointer keeps showing the current state.
    std::optional<LogicalFile> snapshot;
    for (;;) {
        // Each continue behind the snapshot arrives here and removes the atoms of the failed try.
        // A continue before it leaves the snapshot empty, as nothing was changed.
        if (snapshot) {
            *file = *snapshot;
            snapshot.reset();
        }
        Atom64 header;
        const uint64_t h0 = findListBegin(file, s, e, HeadSearch, header);
        if (h0 == Unknown)
            return false;
        // A head is accepted only at a multiple of 4096 in the source: 8192 passes, 8224 does not.
        // A moov directly behind a 32-byte ftyp at 8192 is therefore no start of its own, but it
        // is reached through the list that begins at the ftyp.
        if (h0 % 4096 != 0) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Atom not aligned: " << Log::fieldName("HeadAtom") << header
                                << Log::fieldName("HeadBeginPosInSource") << h0 << Log::fieldName("File") << file.get();
            continue;
        }
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Starting head atom list: " << Log::fieldName("HeadPositionInSource") << h0
                            << Log::fieldName("HeadPositionInLogicalFile") << 0 << Log::fieldName("File")
                            << file.get();
        snapshot = *file;
        const uint64_t p = appendAtomList(file, h0, 0, HeadSearch);
        // Goes on behind the list, whose atoms have been tried. The maximum is needed because an
        // empty list returns h0, while s already stands at h0 + 8; going back would find the same
        // hit for ever.
        s = std::max(s, p);
        // Taken after the list was appended, since the length of the new head is the logical
        // position of the mdat.
        const uint64_t h = file->layout().logicalLength();
        if (!samplesFitMdat(file, h, z, header, HeadSearch))
            continue;
        SampleAnalyzer analyzer(this, file, FVerbose);
        analyzer.setGapReach(FGapSearchReach);
        FileLayoutSection section = FileLayoutSection::openEndedWithLength(m, h, z);
        if (analyzer.defragmentMdat(section)) {
            if (const AtomPointer mdat = createTopLevelAtomInformation(section)) {
                if (FVerbose)
                    LOG_TRACE(this) << std::hex << "Defragmented samples, appending atom: " << Log::fieldName("Info")
                                    << mdat.get() << Log::fieldName("Section") << section << Log::fieldName("File")
                                    << file.get();
                file->insertChildAtom(mdat);
                // The mdat is the last atom in this order, so no tail is read behind it.
                return true;
            }
        }
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Couldn't assemble mdat using current moov: "
                            << Log::fieldName("HeadBeginPosInSource") << h0 << Log::fieldName("File") << file.get();
    }
}

bool DefragContentAnalyzerQuickTime::assembleFileMissMoovHaveMdat(const FilePointer& file)
{
    LOG_WARNING(this) << std::hex << "FIXME: " << Log::fieldName("File") << file.get();
    // Without a candidate mdat there is no position to continue from.
    if (!file->hasCandidateMdatPosition())
        return false;
    return assembleFileMissMoovHaveMdatHeader(file);
}

// For a head without moov and an mdat that may be fragmented; the moov is sought behind the data.
// The header gives the size of the mdat, so the tail's logical position is known before any piece
// is found. As in assembleFileReverseOrder, each hit is a full try that a snapshot undoes.
bool DefragContentAnalyzerQuickTime::assembleFileMissMoovHaveMdatHeader(const FilePointer& file)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Assembly attempt: " << Log::fieldName("File") << file.get();
    const uint64_t m = file->candidateMdatPositionInSource();
    const Atom64 mdatHeader = readAtomHeader(m);
    const uint64_t z = mdatHeader.atomSize();
    uint64_t s = saturatingAdd(m, z);
    // The missing atoms are looked for within the gap search's reach: past it every
    // candidate would be read far ahead of the scan.
    const uint64_t e = std::min({ saturatingAdd(s, FMaxFileSize), saturatingAdd(s, FGapSearchReach), size() });
    std::optional<LogicalFile> snapshot;
    for (;;) {
        if (snapshot) {
            *file = *snapshot;
            snapshot.reset();
        }
        Atom64 header;
        const uint64_t c0 = findListBegin(file, s, e, TailSearch, header);
        if (c0 == Unknown)
            return false;
        // findListBegin looks for both codes in both searches, but an ftyp cannot start a tail. s
        // already stands behind it, so the scan goes on.
        if (header.FType == TypeFtyp) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "ftyp atoms should be at front: " << Log::fieldName("TailAtom") << header
                                << Log::fieldName("File") << file.get();
            continue;
        }
        const uint64_t h = file->layout().logicalLength();
        // Leaves room for the mdat between head and tail: h = 40 and z = 1000000 put the tail at
        // 1000040. insertChildAtom later places the mdat between them, because it sorts by parent
        // position.
        const uint64_t l = saturatingAdd(h, z);
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Starting tail atom list: " << Log::fieldName("TailPositionInSource") << c0
                            << Log::fieldName("TailPositionInLogicalFile") << l << Log::fieldName("File")
                            << file.get();
        snapshot = *file;
        const uint64_t p = appendAtomList(file, c0, l, TailSearch);
        // Skips the atoms just tried, but does not go back when the list was empty and returned
        // c0.
        s = std::max(s, p);
        if (!samplesFitMdat(file, h, z, mdatHeader, TailSearch))
            continue;
        SampleAnalyzer analyzer(this, file, FVerbose);
        analyzer.setGapReach(FGapSearchReach);
        // Both bounds in the source are given here: the mdat begins at m, and the tail found at c0
        // lies behind it. The reverse search passes no such end.
        FileLayoutSection section = FileLayoutSection::withGaps(m, c0, h, z);
        if (analyzer.defragmentMdat(section)) {
            if (const AtomPointer mdat = createTopLevelAtomInformation(section)) {
                if (FVerbose)
                    LOG_TRACE(this) << std::hex << "Defragmented samples, appending atom: " << Log::fieldName("Info")
                                    << mdat.get() << Log::fieldName("File") << file.get();
                // The tail is already in the file at this point, so inserting the mdat closes the
                // space between h and l and nothing more is read.
                file->insertChildAtom(mdat);
                return true;
            }
        }
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Couldn't assemble mdat using current moov: "
                            << Log::fieldName("TailBeginPos") << c0 << Log::fieldName("File") << file.get();
    }
}
