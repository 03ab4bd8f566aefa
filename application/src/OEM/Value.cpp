/*
 * Converts a named value to and from its record: the marker "VB", a type byte, the stored name,
 * the payload and the marker "VE". Reading builds a Variant from the payload and creates the Value
 * only after the end marker matched. Writing first checks with fitsFormat that names, texts and
 * lists fit their 16-bit fields, then lets writeRecord emit the same layout. The two switches over
 * the type must stay in step, since the record holds no overall length by which a reader could
 * skip a payload.
 */
#include "application/src/OEM/Value.h"

#include "application/src/OEM/RecordReader.h"
#include "application/src/OEM/RecordWriter.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <bit>
#include <limits>
#include <utility>

namespace OEM {

namespace {
    constexpr size_t MaxField16 = std::numeric_limits<uint16_t>::max();
}

Value::Value(Group* parent, std::string name, std::string type, const Variant& content)
    : FParent(parent)
    , FName(std::move(name))
    , FType(std::move(type))
    , FContent(content)
{
}

std::unique_ptr<Value> Value::read(Utils::SequentialInStream& stream)
{
    RecordReader reader(stream);
    // A failed allocation counts as a bad record here. readRecord itself lets the exception
    // through to its caller.
    try {
        return readRecord(reader);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Value> Value::readRecord(RecordReader& reader)
{
    uint8_t type = 0;
    std::string stored;
    // The operands run in stream order. Refusing types above vtBlob leaves 0 to 7, each of which
    // has a case below, so the switch needs no default.
    if (!reader.expect("VB") || !reader.readU8(type) || !reader.readText(stored) || type > vtBlob)
        return nullptr;

    Variant content;
    switch (type) {
    case vtBool: {
        uint8_t byte = 0;
        // Only 0 and 1 are accepted; any other byte makes the record bad.
        if (!reader.readU8(byte) || byte > 1)
            return nullptr;
        content = Variant(byte == 1);
        break;
    }
    case vtInt32: {
        uint32_t bits = 0;
        if (!reader.readU32(bits))
            return nullptr;
        // The bits are reinterpreted, so 0xFFFFFFFF becomes -1.
        content = Variant(static_cast<int32_t>(bits));
        break;
    }
    case vtInt64: {
        uint64_t bits = 0;
        if (!reader.readU64(bits))
            return nullptr;
        content = Variant(static_cast<int64_t>(bits));
        break;
    }
    case vtFloat: {
        uint32_t bits = 0;
        if (!reader.readU32(bits))
            return nullptr;
        content = Variant(std::bit_cast<float>(bits));
        break;
    }
    case vtDouble: {
        uint64_t bits = 0;
        if (!reader.readU64(bits))
            return nullptr;
        content = Variant(std::bit_cast<double>(bits));
        break;
    }
    case vtString: {
        std::string text;
        if (!reader.readText(text))
            return nullptr;
        content = Variant(std::move(text));
        break;
    }
    case vtStringList: {
        uint16_t count = 0;
        if (!reader.readU16(count))
            return nullptr;
        std::vector<std::string> items(count);
        for (auto& item : items) {
            if (!reader.readText(item))
                return nullptr;
        }
        uint16_t selected = 0;
        if (!reader.readU16(selected))
            return nullptr;
        // An index outside the list means no selection and does not spoil the record. With 3
        // items, 2 is kept and 65,535 becomes -1.
        content = Variant(std::move(items), selected < count ? int32_t(selected) : -1);
        break;
    }
    case vtBlob: {
        uint32_t length = 0;
        std::vector<uint8_t> bytes;
        if (!reader.readU32(length) || !reader.readBytes(length, bytes))
            return nullptr;
        content = Variant::blob(std::move(bytes));
        break;
    }
    }
    if (!reader.expect("VE"))
        return nullptr;
    std::string name;
    std::string tag;
    RecordReader::splitStoredName(stored, name, tag);
    // The content is complete here, but the parent stays null until an owner calls setParent.
    return std::make_unique<Value>(nullptr, std::move(name), std::move(tag), content);
}

bool Value::fitsFormat() const
{
    // The bar counts too: a name of 65,530 bytes and a tag of 5 make 65,536, one more than the
    // field holds.
    if (RecordWriter::storedName(FName, FType).size() > MaxField16)
        return false;
    switch (FContent.type()) {
    case vtString:
        return FContent.asString().size() <= MaxField16;
    case vtStringList: {
        const auto& items = FContent.stringList()->items;
        if (items.size() > MaxField16)
            return false;
        for (const auto& item : items) {
            if (item.size() > MaxField16)
                return false;
        }
        return true;
    }
    // The remaining types have no 16-bit field in their payload.
    default:
        return true;
    }
}

bool Value::write(Utils::SequentialOutStream& stream) const
{
    // Checking before the writer exists leaves the stream untouched when the value is refused.
    if (!fitsFormat())
        return false;
    RecordWriter writer(stream);
    writeRecord(writer);
    return writer.ok();
}

// Makes no checks of its own: the 16-bit casts rely on fitsFormat having passed, and a short write
// shows only in the writer's ok().
void Value::writeRecord(RecordWriter& writer) const
{
    writer.write("VB");
    writer.writeU8(uint8_t(FContent.type()));
    writer.writeText(RecordWriter::storedName(FName, FType));
    switch (FContent.type()) {
    case vtBool:
        writer.writeU8(FContent.asBool() ? 1 : 0);
        break;
    case vtInt32:
        writer.writeU32(static_cast<uint32_t>(FContent.asInt()));
        break;
    case vtInt64:
        writer.writeU64(static_cast<uint64_t>(FContent.asInt64()));
        break;
    case vtFloat:
        // The bit pattern is stored, not a rounded number: 1.0f goes out as 0x3F800000.
        writer.writeU32(std::bit_cast<uint32_t>(FContent.asFloat()));
        break;
    case vtDouble:
        writer.writeU64(std::bit_cast<uint64_t>(FContent.asDouble()));
        break;
    case vtString:
        writer.writeText(FContent.asString());
        break;
    case vtStringList: {
        const auto* list = FContent.stringList();
        writer.writeU16(uint16_t(list->items.size()));
        for (const auto& item : list->items)
            writer.writeText(item);
        // No selection, -1, becomes 65,535. A list holds at most 65,535 items, so its last index
        // is 65,534 and the reader turns 65,535 back into -1.
        writer.writeU16(static_cast<uint16_t>(list->selected));
        break;
    }
    case vtBlob:
        writer.writeU32(FContent.blobSize());
        writer.write(FContent.blobData(), FContent.blobSize());
        break;
    }
    writer.write("VE");
}

void Value::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FName", FName);
    dumper.member("FType", FType);
    dumper.member("ValueType", int32_t(FContent.type()));
}

} // namespace OEM
