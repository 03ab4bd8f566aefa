// FileInf::id3GenreName.
#include "fileinf/src/ID3Genres.h"

#include <iterator>

namespace {

// The misspellings are those of the list every tag reader shows; they stay.
// clang-format off
constexpr const char* GenreNames[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Brass", "Primus", "Porn Groove",
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Poweer Ballad", "Rhytmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A Capela", "Euro-House", "Dance Hall",
};
// clang-format on
static_assert(std::size(GenreNames) == 126);

} // namespace

// Uses the genre number directly as the index into GenreNames, so the order of the names is part
// of the format: 0 gives "Blues", 17 "Rock" and 125 "Dance Hall". The result points to a string
// literal, which lives as long as the program and is not to be freed. Callers must test for null
// before they build a std::string from it.
const char* FileInf::id3GenreName(int64_t n)
{
    // The table size is cast to the signed type of n, which keeps the comparison signed. With 126
    // names, 125 passes and 126 is turned away before the table is touched.
    if (n < 0 || n >= int64_t(std::size(GenreNames)))
        return nullptr;
    return GenreNames[n];
}
