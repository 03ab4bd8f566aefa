/*
 * Frames a tree of groups between two fixed markers: reading parses into a separate root that is
 * installed once the end marker has matched, and writing checks the whole tree before the first
 * byte goes out.
 */
#include "application/src/OEM/File.h"

#include "application/src/OEM/RecordReader.h"
#include "application/src/OEM/RecordWriter.h"

namespace OEM {

namespace {
    constexpr std::string_view BeginMarker = "QXOEMB0";
    constexpr std::string_view EndMarker = "QXOEME0";
}

File::File()
    : FRoot(std::make_unique<Group>())
{
}

bool File::read(Utils::SequentialInStream& stream)
{
    // Destroys the old tree before parsing, so references taken from root() earlier dangle even
    // when the read fails.
    FRoot = std::make_unique<Group>();
    try {
        RecordReader reader(stream);
        if (!reader.expect(BeginMarker))
            return false;
        auto root = std::make_unique<Group>();
        if (!root->readRecord(reader, 0) || !reader.expect(EndMarker))
            return false;
        FRoot = std::move(root);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool File::write(Utils::SequentialOutStream& stream) const
{
    if (!FRoot->fitsFormat(0))
        return false;
    RecordWriter writer(stream);
    writer.write(BeginMarker);
    FRoot->writeRecord(writer);
    writer.write(EndMarker);
    return writer.ok();
}

} // namespace OEM
