// ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime: rebuilds one QuickTime/MP4
// file from its header position: the atoms that follow it contiguously, the missing moov or
// mdat found further on, and the mdat's gaps found by checking its frames against the moov's
// sample tables.
#pragma once

#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/Atom64.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace ContentRecognition::QuickTime {

class AtomInformation;
class LogicalFile;

class DefragContentAnalyzerQuickTime : public DefragContentAnalyzer {
public:
    using AtomPointer = std::shared_ptr<AtomInformation>;
    using FilePointer = std::shared_ptr<LogicalFile>;
    /// The head and tail lists end after this many atoms (fragmented files hold many).
    static constexpr uint64_t MaxTopLevelAtoms = 1000000;

    using DefragContentAnalyzer::DefragContentAnalyzer;

    /// arExact or arInexact with the layout and the file type set; arFailed otherwise (also
    /// for data that cannot be read).
    EAssembleResult assembleFile() override;
    FileInf::EFileType fileType() const override { return FFileType; }

    bool assembleFileHaveMoovHaveMdatHeader(const FilePointer& file);
    bool assembleFileHaveMoovMissMdat(const FilePointer& file);
    bool assembleFileReverseOrder(const FilePointer& file);
    bool assembleFileMissMoovHaveMdat(const FilePointer& file);
    bool assembleFileMissMoovHaveMdatHeader(const FilePointer& file);

    /// The 16 bytes at the position as an atom header; throws Utils::DataAccessError.
    Atom64 readAtomHeader(uint64_t position);
    /// A valid top-level atom at the position (its children read); null otherwise.
    AtomPointer createTopLevelAtomInformation(uint64_t position);
    AtomPointer createTopLevelAtomInformation(const FileLayoutSection& section);
    /// The atoms that follow one another from offset 0; null when offset 0 holds no valid atom.
    FilePointer buildFileHeadFromAtoms();
    bool canAppendFileHeadAtom(const FilePointer& file, const AtomPointer& atom);
    bool appendFileHeadAtom(const FilePointer& file, const AtomPointer& atom);
    void buildFileTailFromAtoms(const FilePointer& file, uint64_t position);
    bool canAppendFileTailAtom(const FilePointer& file, const AtomPointer& atom);
    bool appendFileTailAtom(const FilePointer& file, const AtomPointer& atom);
    /// The position of the type field of the first of the types in [from, to); all ones when none.
    uint64_t findAtomType(std::initializer_list<const char*> types, uint64_t from, uint64_t to);

private:
    AtomPointer finishTopLevelAtom(const AtomPointer& atom);
    FileInf::EFileType typeFromBrands(LogicalFile& file);

    FileInf::EFileType FFileType = FileInf::ftMP4;
};

} // namespace ContentRecognition::QuickTime
