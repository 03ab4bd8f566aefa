// FileInf::ID3Parser: one ID3 tag (an ID3v1 block or an ID3v2.2, 2.3 or 2.4 tag): its size,
// so that the audio stream walks can step over tags, and on request the texts and values
// that identification shows for audio files.
#pragma once

#include "fileinf/src/Parser.h"

#include "foundation/src/Utils/Time.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FileInf {

class ID3Parser : public Parser {
public:
    /// The window [begin, end of the view); the stream walks pass themselves and the tag's
    /// position. view is not owned.
    ID3Parser(Utils::DataView& view, uint64_t begin);

    /// Seconds from the "TLEN" ("TLE") frame; 0 without one.
    float duration() const { return FDuration; }
    /// From "TDOR", else "TDRC" or "TDRL"; 0 without one.
    Utils::Time recordingTime() const { return FRecordingTime; }
    const std::string& title() const { return FTitle; }
    const std::string& artist() const { return FArtist; }
    const std::string& album() const { return FAlbum; }
    const std::string& genre() const { return FGenre; }
    const std::string& copyright() const { return FCopyright; }
    const std::string& originalFileName() const { return FOriginalFileName; }
    int32_t trackNumber() const { return FTrackNumber; }

    /// The parts of a tag walk; each answers whether the tag was read to its end.
    bool parseID3v1();
    bool parseID3v2();
    bool parseID3v22();
    /// The text of the frame whose data (encoding byte first) lies at offset in the tag body
    /// and is size bytes long, as UTF-8. Reads outside the body throw Utils::DataAccessError.
    std::string extractID3String(uint64_t offset, uint64_t size);
    /// "YYYY", "YYYY-MM", "YYYY-MM-DD", "YYYY-MM-DDTHH" ... as UTC; 0 when the text is no such
    /// date or a field is out of range.
    static Utils::Time parseID3Date(std::string_view text);

    /// The tag body after the unsynchronisation step, as the last ID3v2 walk with details
    /// copied it.
    const std::vector<uint8_t>& tagData() const { return FTagData; }

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    /// Copies the tag body [10, 10 + size) of the window into FTagData, undoing the
    /// unsynchronisation when asked to.
    void readTagBody(uint64_t size, bool unsynchronised);
    /// length bytes of FTagData from offset, or a DataAccessError.
    const uint8_t* tagBytes(uint64_t offset, uint64_t length) const;
    void applyGenre(const std::string& text);

    std::vector<uint8_t> FTagData;
    float FDuration = 0;
    Utils::Time FRecordingTime;
    std::string FTitle;
    std::string FArtist;
    std::string FAlbum;
    std::string FGenre;
    std::string FCopyright;
    std::string FOriginalFileName;
    int32_t FTrackNumber = 0;
};

} // namespace FileInf
