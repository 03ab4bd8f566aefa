/*
 * Implements a tree node that owns its child groups and values, while a raw parent pointer leads
 * back up for path(), root() and ".." steps. Path lookups go through walk() and findValuePath(),
 * which the non-const accessors share with the const ones. Storing takes two passes: fitsFormat()
 * checks the tree, then writeRecord() emits it unchecked. readRecord() is the recursive mirror,
 * with a depth that bounds it.
 */
#include "application/src/OEM/Group.h"

#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/RecordReader.h"
#include "application/src/OEM/RecordWriter.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace OEM {

namespace {
    constexpr size_t MaxField16 = std::numeric_limits<uint16_t>::max();
}

Group::Group(std::string name, std::string type)
    : FName(std::move(name))
    , FType(std::move(type))
{
}

// Child groups are copied deeply, through this same constructor. The copy keeps the source's
// parent pointer but is not entered in that parent's list, so path() and root() answer as for the
// source.
Group::Group(const Group& other)
    : FParent(other.FParent)
    , FName(other.FName)
    , FType(other.FType)
{
    FGroups.reserve(other.FGroups.size());
    for (const auto& child : other.FGroups) {
        auto copy = std::make_unique<Group>(*child);
        // The nested constructor left the source group as parent, so the link must be turned to
        // the new owner.
        copy->FParent = this;
        FGroups.push_back(std::move(copy));
    }
    FValues.reserve(other.FValues.size());
    for (const auto& value : other.FValues) {
        auto copy = std::make_unique<Value>(*value);
        copy->setParent(this);
        FValues.push_back(std::move(copy));
    }
}

Group::~Group() = default;

// A group with a parent is owned by that parent's list, and deleting it here would free it twice.
// A root must come from new, with no smart pointer holding it.
void Group::destroyIfRoot()
{
    if (!FParent)
        delete this;
}

Group& Group::parent()
{
    return const_cast<Group&>(std::as_const(*this).parent());
}

const Group& Group::parent() const
{
    if (!FParent)
        throw OEMError("Group has no parent");
    return *FParent;
}

Group& Group::root()
{
    return const_cast<Group&>(std::as_const(*this).root());
}

const Group& Group::root() const
{
    const Group* group = this;
    while (group->FParent)
        group = group->FParent;
    return *group;
}

// Climbs from this group to the root, then joins the names in reverse: C inside B inside root A
// gives "A/B/C", and an unnamed root gives "/B/C".
std::string Group::path() const
{
    std::vector<const Group*> chain;
    for (const Group* group = this; group; group = group->FParent)
        chain.push_back(group);
    std::string result = chain.back()->FName;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
        result += "/" + (*it)->FName;
    return result;
}

Group& Group::groupAt(int32_t index)
{
    return const_cast<Group&>(std::as_const(*this).groupAt(index));
}

const Group& Group::groupAt(int32_t index) const
{
    if (index < 0 || index >= groupCount())
        throw OEMError("Invalid group index");
    return *FGroups[size_t(index)];
}

Value& Group::valueAt(int32_t index)
{
    return const_cast<Value&>(std::as_const(*this).valueAt(index));
}

const Value& Group::valueAt(int32_t index) const
{
    if (index < 0 || index >= valueCount())
        throw OEMError("Invalid value index");
    return *FValues[size_t(index)];
}

// Answers the first match in list order. Names may repeat, since addGroup() does not look for
// duplicates.
int32_t Group::findGroup(std::string_view name) const
{
    for (size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i]->FName == name)
            return int32_t(i);
    }
    return -1;
}

int32_t Group::findValue(std::string_view name) const
{
    for (size_t i = 0; i < FValues.size(); ++i) {
        if (FValues[i]->name() == name)
            return int32_t(i);
    }
    return -1;
}

// Consumes the path from the left. A slash at the front of what remains jumps to the root, so
// "a//b" enters a, then looks for b under the root, while "a/" ends at a. An empty path gives this
// group.
const Group* Group::walk(std::string_view path, bool throwWhenMissing) const
{
    const Group* current = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        if (slash == 0) {
            current = &current->root();
            path.remove_prefix(1);
            continue;
        }
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (component == "..") {
            current = &current->parent();
            continue;
        }
        const int32_t index = current->findGroup(component);
        if (index < 0) {
            if (!throwWhenMissing)
                return nullptr;
            LOG_LINE_AT(Log::lvError, "OEM::Group::group", KN_LOG_FILE).setObject(*current)
                << Log::fieldName("LocalName") << component << "not found in " << Log::fieldName("Path")
                << current->path();
            throw OEMError("Group '" + std::string(component) + "' not found");
        }
        current = current->FGroups[size_t(index)].get();
    }
    return current;
}

Group& Group::group(std::string_view path)
{
    return const_cast<Group&>(*walk(path, true));
}

const Group& Group::group(std::string_view path) const
{
    return *walk(path, true);
}

bool Group::hasGroup(std::string_view path) const
{
    return walk(path, false) != nullptr;
}

// Splits at the last slash: "a/b/c" walks to "a/b" and looks for the value c there. readOnlyForm
// affects just the log line and error text, which name either c or the whole path.
const Value* Group::findValuePath(std::string_view path, bool readOnlyForm, bool throwWhenMissing) const
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const Group* group = this;
    if (slash != std::string_view::npos) {
        group = walk(path.substr(0, slash), throwWhenMissing);
        if (!group)
            return nullptr;
    }
    const int32_t index = group->findValue(name);
    if (index >= 0)
        return group->FValues[size_t(index)].get();
    if (!throwWhenMissing)
        return nullptr;
    if (readOnlyForm) {
        LOG_LINE_AT(Log::lvError, "OEM::Group::value", KN_LOG_FILE).setObject(*this)
            << Log::fieldName("VName") << name << "not found in " << Log::fieldName("Path") << this->path();
        throw OEMError("Value '" + std::string(name) + "' not found");
    }
    LOG_LINE_AT(Log::lvError, "OEM::Group::value", KN_LOG_FILE).setObject(*this)
        << Log::fieldName("PathName") << path << "not found in " << Log::fieldName("Path") << this->path();
    throw OEMError("Value '" + std::string(path) + "' not found");
}

Value& Group::value(std::string_view path)
{
    return const_cast<Value&>(*findValuePath(path, false, true));
}

const Value& Group::value(std::string_view path) const
{
    return *findValuePath(path, true, true);
}

bool Group::hasValue(std::string_view path) const
{
    return findValuePath(path, true, false) != nullptr;
}

// The pointer stays valid while further groups are added or sorted, because the vector moves its
// unique_ptrs and not the groups. It dies with removeGroup() or with the parent.
Group* Group::addGroup(std::string name, std::string type)
{
    if (name.empty())
        return nullptr;
    auto group = std::make_unique<Group>(std::move(name), std::move(type));
    group->FParent = this;
    FGroups.push_back(std::move(group));
    return FGroups.back().get();
}

Value* Group::addValue(std::string name, const Variant& content, std::string type)
{
    if (name.empty())
        return nullptr;
    FValues.push_back(std::make_unique<Value>(this, std::move(name), std::move(type), content));
    return FValues.back().get();
}

// Requires a non-null group. Unlike addGroup() it accepts an empty name, but readRecord() drops
// such a child when reading.
Group& Group::adoptGroup(std::unique_ptr<Group> group)
{
    group->FParent = this;
    FGroups.push_back(std::move(group));
    return *FGroups.back();
}

void Group::removeGroup(std::string_view name)
{
    const int32_t index = findGroup(name);
    if (index >= 0)
        FGroups.erase(FGroups.begin() + index);
}

void Group::removeValue(std::string_view name)
{
    const int32_t index = findValue(name);
    if (index >= 0)
        FValues.erase(FValues.begin() + index);
}

void Group::setName(std::string name)
{
    if (!name.empty())
        FName = std::move(name);
}

void Group::sortByName()
{
    // A tree built in memory may be deeper than any file holds: no recursion.
    std::vector<Group*> pending { this };
    while (!pending.empty()) {
        Group* group = pending.back();
        pending.pop_back();
        // Stability matters for repeated names: findGroup() and findValue() take the first match,
        // and equal names keep their order, so a lookup still answers the same element after
        // sorting.
        std::stable_sort(group->FGroups.begin(), group->FGroups.end(),
            [](const auto& a, const auto& b) { return a->FName < b->FName; });
        std::stable_sort(group->FValues.begin(), group->FValues.end(),
            [](const auto& a, const auto& b) { return a->name() < b->name(); });
        for (const auto& child : group->FGroups)
            pending.push_back(child.get());
    }
}

// A failed read may leave the name and part of the contents behind; once a child or value was
// kept, a further read() is refused.
bool Group::read(Utils::SequentialInStream& stream)
{
    if (!FGroups.empty() || !FValues.empty())
        return false;
    RecordReader reader(stream);
    try {
        return readRecord(reader, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::unique_ptr<Group> Group::fromStream(Utils::SequentialInStream& stream)
{
    auto group = std::make_unique<Group>();
    if (!group->read(stream))
        return nullptr;
    return group;
}

// The order is QXGB, name text, value count, values, QXGM, group count, child records, QXGE;
// writeRecord() must keep to the same one.
bool Group::readRecord(RecordReader& reader, int32_t depth)
{
    if (!FGroups.empty() || !FValues.empty())
        return false;
    std::string stored;
    if (!reader.expect("QXGB") || !reader.readText(stored))
        return false;
    RecordReader::splitStoredName(stored, FName, FType);

    uint16_t valueCount = 0;
    if (!reader.readU16(valueCount))
        return false;
    for (uint32_t i = 0; i < valueCount; ++i) {
        auto value = Value::readRecord(reader);
        if (!value)
            return false;
        // The record has been consumed in full, so the stream already stands at the next one and a
        // nameless value can be dropped, in keeping with addValue().
        if (value->name().empty())
            continue;
        value->setParent(this);
        FValues.push_back(std::move(value));
    }

    uint16_t groupCount = 0;
    if (!reader.expect("QXGM") || !reader.readU16(groupCount))
        return false;
    // The root has depth 0, so groups can exist down to depth MaxDepth, where a child count above
    // zero is refused. Testing before the loop keeps stream data from driving the recursion
    // deeper.
    if (groupCount > 0 && depth >= RecordReader::MaxDepth)
        return false;
    for (uint32_t i = 0; i < groupCount; ++i) {
        auto child = std::make_unique<Group>();
        if (!child->readRecord(reader, depth + 1))
            return false;
        if (child->FName.empty())
            continue;
        child->FParent = this;
        FGroups.push_back(std::move(child));
    }
    return reader.expect("QXGE");
}

bool Group::fitsFormat(int32_t depth) const
{
    // writeRecord() casts both counts to 16 bits: 65535 values fit, while 65536 would be stored as
    // 0 and the reader would lose its place.
    if (RecordWriter::storedName(FName, FType).size() > MaxField16 || FValues.size() > MaxField16 || FGroups.size() > MaxField16)
        return false;
    // Tested before descending, so a very deep tree built in memory ends the recursion here.
    if (!FGroups.empty() && depth >= RecordReader::MaxDepth)
        return false;
    for (const auto& value : FValues) {
        if (!value->fitsFormat())
            return false;
    }
    for (const auto& child : FGroups) {
        if (!child->fitsFormat(depth + 1))
            return false;
    }
    return true;
}

bool Group::write(Utils::SequentialOutStream& stream) const
{
    if (!fitsFormat(0))
        return false;
    RecordWriter writer(stream);
    writeRecord(writer);
    return writer.ok();
}

// Expects fitsFormat() to have passed for the tree. Write failures are not looked at here; callers
// ask writer.ok() once at the end.
void Group::writeRecord(RecordWriter& writer) const
{
    writer.write("QXGB");
    writer.writeText(RecordWriter::storedName(FName, FType));
    writer.writeU16(uint16_t(FValues.size()));
    for (const auto& value : FValues)
        value->writeRecord(writer);
    writer.write("QXGM");
    writer.writeU16(uint16_t(FGroups.size()));
    for (const auto& child : FGroups)
        child->writeRecord(writer);
    writer.write("QXGE");
}

void Group::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FName", FName);
    dumper.member("FType", FType);
}

} // namespace OEM
