// ContentRecognition::QuickTime::LogicalFile.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>

using namespace ContentRecognition::QuickTime;

// Derives layout, tracks and samples from the top-level atoms of a file, each on demand. Inserting
// an atom only marks the layout stale, and the next layout() call joins the child sections again.
// Samples depend on tracks, and tracks on a single moov: createSampleCollection() builds the
// tracks itself if there are none. An insertion does not refresh tracks or samples, so a changed
// moov needs both create calls again, tracks first.
LogicalFile::LogicalFile(Utils::DataView* source)
    : FSource(source)
{
}

void LogicalFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The dump shows the layout as it would be rebuilt, without changing the file.
    if (FLayoutValid) {
        dumper.member("Layout", Layout);
    } else {
        FileLayout layout;
        for (const AtomPointer& child : FChildren)
            layout.appendSection(child->section());
        dumper.member("Layout", layout);
    }
    dumper.member("FCandidateMdatPositionInSource", FCandidateMdatPositionInSource);
    dumper.member("FTracks", FTracks);
    dumper.member("FSamples", FSamples);
    AtomContainer::dumpMembers(dumper);
}

void LogicalFile::childInserted(const AtomPointer&) { FLayoutValid = false; }

const ContentRecognition::FileLayout& LogicalFile::layout()
{
    if (!FLayoutValid)
        updateLayout();
    return Layout;
}

void LogicalFile::updateLayout()
{
    Layout = FileLayout();
    for (const AtomPointer& child : FChildren)
        Layout.appendSection(child->section());
    FLayoutValid = true;
}

LogicalFile::AtomPointer LogicalFile::moov() const { return uniqueChildAtom(TypeMoov); }

bool LogicalFile::hasNonEmptyMdat() const
{
    return std::any_of(FChildren.begin(), FChildren.end(), [](const AtomPointer& c) { return isNonEmptyMdat(*c); });
}

bool LogicalFile::createTrackInformation()
{
    const AtomPointer moovAtom = moov();
    if (!moovAtom) {
        LOG_WARNING(this) << std::hex << "No moov, cannot create track information";
        return false;
    }
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Creating track information";
    FTracks.clear();
    bool ok = true;
    for (const AtomPointer& child : *moovAtom) {
        if (child->type() != TypeTrak)
            continue;
        auto track = std::make_shared<TrackInformation>(FSource, FVerbose);
        if (track->initFromTrakAtom(child)) {
            // A trak that fails takes no slot, so an index in FTracks counts usable tracks, not
            // trak atoms: if the first of three fails, the second becomes track 0.
            FTracks.push_back(track);
        } else {
            LOG_WARNING(this) << std::hex << "Could not build track information from " << Log::fieldName("TrackInfo")
                              << track.get();
            ok = false;
        }
    }
    // One usable track is enough: with two trak atoms of which one fails, the result is true. A
    // moov without a trak also gives true but leaves FTracks empty, so callers must test for that
    // separately.
    return !FTracks.empty() || ok;
}

bool LogicalFile::createSampleCollection()
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Collecting sample specifications";
    if (FTracks.empty() && !createTrackInformation()) {
        LOG_WARNING(this) << std::hex << "Could not create track information";
        return false;
    }
    if (FTracks.empty()) {
        LOG_WARNING(this) << std::hex << "No tracks found";
        return false;
    }
    // A file with more tracks than sample specifications can number is garbage.
    if (FTracks.size() > 0xFFFF) {
        LOG_WARNING(this) << std::hex << "Could not create track information";
        return false;
    }
    FSamples = std::make_shared<SampleCollection>(FVerbose);
    for (size_t index = 0; index < FTracks.size(); ++index) {
        const TrackPointer& track = FTracks[index];
        // A fixed size of 4 is left out while 5 is collected. If this skips all tracks, the
        // collection exists without samples and the result is still true.
        if (track->sampleSizes().isFixed() && track->sampleSizes().fixedSize() <= 4) {
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Not collecting samples with size less or equal to 4: "
                                << Log::fieldName("Track") << track.get();
            continue;
        }
        // The index among all tracks, skipped ones included, so that the sample analyzer's
        // parsers (numbered the same way) examine the samples of their own track.
        if (!FSamples->addTrack(track, uint16_t(index))) {
            LOG_WARNING(this) << std::hex << "Could not add samples from " << Log::fieldName("Track") << track.get();
            // Dropping the partly filled collection keeps hasSamples() false, so a failed run
            // cannot pass for a complete one.
            FSamples.reset();
            return false;
        }
    }
    return true;
}
