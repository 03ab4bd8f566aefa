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
    /// The texts of a search for the atom list of a file's other end (head or tail); its lines
    /// carry the name of the mode that searches.
    struct ListSearch {
        const char* function;
        const char* scan;
        const char* notFound;
        const char* found;
        const char* atomField;
        const char* positionField;
        const char* noSamples;
        const char* listPositionField;
        const char* endCreate;
        const char* endMdat; // none: an mdat does not end the list
        const char* endAppend;
        bool head; // the atoms go in front of the mdat
    };
    static const ListSearch HeadSearch;
    static const ListSearch TailSearch;

    /// From s on, the first moov or ftyp that is a valid top-level atom (s moves past each
    /// candidate); all ones when none is left before e.
    uint64_t findListBegin(const FilePointer& file, uint64_t& s, uint64_t e, const ListSearch& search, Atom64& header);
    /// The file has its sample collection, and its samples span at least 95% of an mdat of
    /// size z and lie within it at logical position h.
    /// The top-level atoms from p on, appended to the file from logical position l on, until one
    /// cannot be; the source position where the list ended.
    uint64_t appendAtomList(const FilePointer& file, uint64_t p, uint64_t l, const ListSearch& search);
    bool samplesFitMdat(const FilePointer& file, uint64_t h, uint64_t z, const Atom64& mdatHeader, const ListSearch& search);
    AtomPointer finishTopLevelAtom(const AtomPointer& atom);
    FileInf::EFileType typeFromBrands(LogicalFile& file);

    FileInf::EFileType FFileType = FileInf::ftMP4;
};

} // namespace ContentRecognition::QuickTime
