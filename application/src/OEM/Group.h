// OEM::Group: a named group of the OEM tree, the read-only product configuration. It owns its
// child groups and values in insertion (file) order. Paths are "/"-separated: ".." is the
// parent, a leading "/" (or "//" inside a path) restarts at the root, a trailing "/" is
// ignored. A lookup of a missing path logs at level error and throws OEM::OEMError; optional
// keys are tested with hasGroup or hasValue first. Names are compared byte by byte and the
// first of equal names wins.
#pragma once

#include "application/src/OEM/Value.h"
#include "application/src/OEM/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class SequentialInStream;
class SequentialOutStream;
}

namespace OEM {

class RecordReader;
class RecordWriter;

class Group {
public:
    Group() = default;
    Group(std::string name, std::string type);
    /// A deep copy that keeps the source's parent pointer; the copied children point to the copy.
    Group(const Group& other);
    Group& operator=(const Group&) = delete;
    ~Group();

    /// Deletes this group when it has no parent (it must have been made with new).
    void destroyIfRoot();

    const std::string& name() const { return FName; }
    /// The type tag: the text after the first "|" of the stored name.
    const std::string& type() const { return FType; }
    bool hasParent() const { return FParent != nullptr; }
    /// Throws "Group has no parent" at the root.
    Group& parent();
    const Group& parent() const;
    Group& root();
    const Group& root() const;
    /// The root's own name, else the parent's path, "/" and the name.
    std::string path() const;

    int32_t groupCount() const { return int32_t(FGroups.size()); }
    int32_t valueCount() const { return int32_t(FValues.size()); }
    /// Throw "Invalid group index" / "Invalid value index" outside 0 .. count - 1.
    Group& groupAt(int32_t index);
    const Group& groupAt(int32_t index) const;
    Value& valueAt(int32_t index);
    const Value& valueAt(int32_t index) const;
    /// The index of the first child group or value of exactly that name (not a path); -1.
    int32_t findGroup(std::string_view name) const;
    int32_t findValue(std::string_view name) const;

    Group& group(std::string_view path);
    const Group& group(std::string_view path) const;
    bool hasGroup(std::string_view path) const;
    /// The modifiable form names the whole path in its error, the read-only form the value's name.
    Value& value(std::string_view path);
    const Value& value(std::string_view path) const;
    bool hasValue(std::string_view path) const;

    /// Appends a new child group; nothing (null) for an empty name.
    Group* addGroup(std::string name, std::string type = {});
    /// Appends a new value holding a copy of the content; nothing (null) for an empty name.
    Value* addValue(std::string name, const Variant& content, std::string type = {});
    /// Appends the group and becomes its parent and owner.
    Group& adoptGroup(std::unique_ptr<Group> group);
    /// Delete the first child group or value of that name; nothing when there is none.
    void removeGroup(std::string_view name);
    void removeValue(std::string_view name);
    /// Ignored for an empty name.
    void setName(std::string name);
    /// Orders child groups and values by name (byte order, equal names keep their order), in
    /// every descendant as well.
    void sortByName();

    /// Reads one group record into this group, which must be empty (else false, nothing read).
    /// Bad data answers false and throws nothing; what was read so far stays.
    bool read(Utils::SequentialInStream& stream);
    /// A new group read from one group record, or null.
    static std::unique_ptr<Group> fromStream(Utils::SequentialInStream& stream);
    /// The group's record. False, before anything is written, when a name, text, list or count
    /// does not fit its 16-bit field or the groups nest deeper than a reader accepts; false
    /// when a write falls short.
    bool write(Utils::SequentialOutStream& stream) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    friend class File;
    /// The group at the path; null for a missing step when not throwing.
    const Group* walk(std::string_view path, bool throwWhenMissing) const;
    const Value* findValuePath(std::string_view path, bool readOnlyForm, bool throwWhenMissing) const;
    bool readRecord(RecordReader& reader, int32_t depth);
    bool fitsFormat(int32_t depth) const;
    void writeRecord(RecordWriter& writer) const;

    Group* FParent = nullptr; // not owned
    std::string FName;
    std::string FType;
    std::vector<std::unique_ptr<Group>> FGroups;
    std::vector<std::unique_ptr<Value>> FValues;
};

} // namespace OEM
