// OEM::Value: one named, typed value of an OEM group. Its content is an OEM::Variant, through
// which every typed access goes; the type tag is the text after the first "|" of the name as
// stored in the file.
#pragma once

#include "application/src/OEM/Variant.h"

#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class SequentialInStream;
class SequentialOutStream;
}

namespace OEM {

class Group;
class RecordReader;
class RecordWriter;

class Value {
public:
    using EType = OEM::EType;
    static constexpr EType vtBool = OEM::vtBool;
    static constexpr EType vtInt32 = OEM::vtInt32;
    static constexpr EType vtInt64 = OEM::vtInt64;
    static constexpr EType vtFloat = OEM::vtFloat;
    static constexpr EType vtDouble = OEM::vtDouble;
    static constexpr EType vtString = OEM::vtString;
    static constexpr EType vtStringList = OEM::vtStringList;
    static constexpr EType vtBlob = OEM::vtBlob;

    Value(Group* parent, std::string name, std::string type, const Variant& content);
    /// Same parent, name, type tag and a copy of the content.
    Value(const Value&) = default;
    Value& operator=(const Value&) = delete;

    Group* parent() const { return FParent; }
    void setParent(Group* parent) { FParent = parent; }
    const std::string& name() const { return FName; }
    /// Replaces the name, also by an empty one.
    void setName(std::string name) { FName = std::move(name); }
    const std::string& type() const { return FType; }
    const Variant& content() const { return FContent; }
    Variant& content() { return FContent; }

    /// One value record; null for a bad record (nothing stays allocated). The value has no
    /// parent yet.
    static std::unique_ptr<Value> read(Utils::SequentialInStream& stream);
    /// The value's record; false when a write falls short or a field cannot hold the value.
    bool write(Utils::SequentialOutStream& stream) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    friend class Group;
    static std::unique_ptr<Value> readRecord(RecordReader& reader);
    /// Whether every length and count fits its field.
    bool fitsFormat() const;
    void writeRecord(RecordWriter& writer) const;

    Group* FParent = nullptr; // not owned
    std::string FName;
    std::string FType;
    Variant FContent;
};

} // namespace OEM
