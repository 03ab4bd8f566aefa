// ContentRecognition::QuickTime::AtomInformation.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition::QuickTime;

// Builds one node of the atom tree from a header in the source and reads the nodes below it. The
// constructors share readHeader for the type, its text and the size form, and differ in where the
// section comes from. parseChildren walks the bytes of that section, makes a child from each
// header, inserts it by its position in this atom and descends into container types. Sizes come
// from the data, so an atom can exist without a known section, and parseChildren tests for that
// first.
AtomInformation::AtomInformation(Utils::DataView* source, uint64_t position)
    : FSource(source)
{
    const uint64_t size = readHeader(position).atomSize();
    if (position != Unknown && size != 0 && size != Unknown)
        FSection = FileLayoutSection::fromSource(position, size);
}

AtomInformation::AtomInformation(Utils::DataView* source, uint64_t position, uint64_t positionInParent)
    : FSource(source)
{
    const uint64_t size = readHeader(position).atomSize();
    if (position != Unknown && positionInParent != Unknown && size != 0 && size != Unknown)
        FSection = FileLayoutSection::contiguous(position, positionInParent, size);
}

AtomInformation::AtomInformation(Utils::DataView* source, const FileLayoutSection& section)
    : FSource(source)
    , FSection(section)
{
    // The size in the header is ignored here: the given section decides the length, so an atom
    // laid out in several pieces keeps its layout.
    readHeader(section.sourceBegin());
}

Atom64 AtomInformation::readHeader(uint64_t position)
{
    const Atom64 header = Atom64::read(*FSource, position);
    FType = header.FType;
    FStringIdentifier = header.typeText();
    FExtendedSize = header.isExtended();
    return header;
}

// Children that already exist are not reached. parseChildren hands the flag on to each child it
// makes, so it has to be set before parsing.
void AtomInformation::setVerbose(bool verbose)
{
    FVerbose = verbose;
    FSection.setVerbose(verbose);
}

void AtomInformation::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FStringIdentifier", FStringIdentifier);
    dumper.member("FSection", FSection);
    AtomContainer::dumpMembers(dumper);
}

bool AtomInformation::parseChildren(uint32_t depth)
{
    const uint64_t begin = FSection.sourceBegin();
    const uint64_t end = FSection.sourceEnd();
    if (begin == Unknown || end == Unknown) {
        LOG_ERROR(this) << std::hex << "Cannot parse children of atoms without boundaries in source";
        return false;
    }
    // The walk below maps source to parent positions by one fixed offset, which needs a section in
    // one piece. One with 1000 logical bytes spread over 1400 source bytes is refused.
    if (end - begin != FSection.logicalLength()) {
        LOG_ERROR(this) << std::hex << "Cannot parse children of fragmented atoms";
        return false;
    }
    const uint64_t length = FSection.logicalLength();
    const uint64_t headerLength = Atom64::read(*FSource, begin).headerLength();
    uint64_t pos = begin + headerLength;
    // rel is pos - begin throughout the walk. It starts at 8 or 16, so child positions count this
    // atom's own header.
    uint64_t rel = headerLength;
    bool result = true;
    while (pos < end) {
        const Atom64 header = Atom64::read(*FSource, pos);
        // A 32-bit size of 0 ends the list without being an error, and the bytes behind it are not
        // read. The result is still false if a nested container failed before.
        if (header.FSize32 == 0) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Stopping parse, found terminator";
            return result;
        }
        const uint64_t size = header.atomSize();
        // Too deep a nesting ends the parse like an invalid child: each level is a recursion.
        const bool tooDeep = isContainerAtomType(header.FType) && depth >= MaxDepth;
        // The size is compared with length - rel, because rel + size could wrap for a 64-bit size.
        // With length 100 and rel 60, a child of 40 bytes fits and one of 41 does not.
        if (!isValidAtomType(header.FType) || size > length - rel || tooDeep) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Stopping parse, atom is not a valid child: " << Log::fieldName("Atom")
                                << header;
            return false;
        }
        auto child = std::make_shared<AtomInformation>(FSource, pos, rel);
        child->setVerbose(FVerbose);
        // Inserted before its own children are parsed, so a container that fails stays in the tree
        // with the children read so far.
        insertChildAtom(child);
        if (isContainerAtomType(child->type()) && !child->parseChildren(depth + 1)) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Could not parse children, deferring failure return: "
                                << Log::fieldName("Info") << child.get();
            // The next sibling is found by this child's size alone, so damage inside the child
            // does not stop the walk.
            result = false;
        }
        // A size of 0 in the 64-bit form leaves the child without a section; the next round
        // reads the same header again and stops there.
        const uint64_t step = child->logicalLength();
        // Neither value can advance the walk: 0 would repeat the same header and Unknown would
        // wrap pos.
        if (step == Unknown || step == 0) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Stopping parse, atom is not a valid child: " << Log::fieldName("Atom")
                                << header;
            return false;
        }
        pos += step;
        rel += step;
    }
    return result;
}
