// ContentRecognition::QuickTime::LogicalFile: the root of the atom tree of one file under
// reassembly: its top-level atoms in file order, their layout over the source, the candidate
// position of its mdat, its tracks and the collection of their samples.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayout.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Utils {
class DataView;
}

namespace ContentRecognition::QuickTime {

class SampleCollection;
class TrackInformation;

class LogicalFile : public AtomContainer {
public:
    using TrackPointer = std::shared_ptr<TrackInformation>;

    /// source: not owned; it must outlive the file.
    explicit LogicalFile(Utils::DataView* source);
    /// Copies share the atoms, the tracks and the sample collection.
    LogicalFile(const LogicalFile&) = default;
    LogicalFile& operator=(const LogicalFile&) = default;

    void dumpMembers(Log::ObjectDumper& dumper) const override;
    void setVerbose(bool verbose) override { FVerbose = verbose; }
    void childInserted(const AtomPointer& atom) override;

    /// The sections of the top-level atoms in order, rebuilt when an atom was inserted.
    const FileLayout& layout();
    void updateLayout();

    /// The one top-level moov; null without one or with several.
    AtomPointer moov() const;
    bool hasMoov() const { return moov() != nullptr; }
    bool hasNonEmptyMdat() const;
    bool hasMoovAndMdat() const { return hasNonEmptyMdat() && hasMoov(); }

    void setCandidateMdatPositionInSource(uint64_t position) { FCandidateMdatPositionInSource = position; }
    uint64_t candidateMdatPositionInSource() const { return FCandidateMdatPositionInSource; }
    bool hasCandidateMdatPosition() const { return FCandidateMdatPositionInSource != ~uint64_t(0); }

    const std::vector<TrackPointer>& tracks() const { return FTracks; }
    /// Throws std::out_of_range past the end.
    const TrackPointer& track(size_t index) const { return FTracks.at(index); }
    const std::shared_ptr<SampleCollection>& samples() const { return FSamples; }
    bool hasSamples() const { return FSamples != nullptr; }

    /// One track per trak of the moov. True with at least one track, or when no trak failed.
    bool createTrackInformation();
    /// The samples of every track with sample sizes (tracks of a fixed size up to 4 are left
    /// out but keep their numbers). False, with no collection, when a track's tables are
    /// inconsistent.
    bool createSampleCollection();

    Utils::DataView* source() const { return FSource; }

private:
    Utils::DataView* FSource; // not owned
    bool FLayoutValid = false;
    FileLayout Layout;
    uint64_t FCandidateMdatPositionInSource = ~uint64_t(0);
    std::vector<TrackPointer> FTracks;
    std::shared_ptr<SampleCollection> FSamples;
};

} // namespace ContentRecognition::QuickTime
