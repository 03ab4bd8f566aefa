/*
 * A settings tree addressed by "/"-separated paths. Each node owns two separate lists, child nodes
 * and entries, so the same name may stand in both. The path methods peel off one component per
 * round with splitPath and step down from this node; the find methods stop with null at the first
 * gap, while group, node and removeNode create the nodes they pass through. Items are held by
 * unique_ptr, so pointers and references to them stay valid while the lists grow and end when the
 * item or a node above it is removed.
 */
#include "application/src/Configuration/ConfigNode.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <utility>

namespace Configuration {

namespace {
    // The first component and the rest; leading "/" are dropped.
    void splitPath(std::string_view path, std::string_view& first, std::string_view& rest)
    {
        // The rest may still begin with "/": "A//B" splits into "A" and "/B", and the next call
        // drops that slash. Both results are views into the caller's path and live no longer than
        // it does.
        while (path.starts_with('/'))
            path.remove_prefix(1);
        const auto slash = path.find('/');
        first = path.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
}

ConfigNode::ConfigNode(std::string parentPath, std::string name)
    : FParentPath(std::move(parentPath))
    , FName(std::move(name))
{
}

ConfigNode::~ConfigNode() = default;

int32_t ConfigNode::indexOfGroup(std::string_view name) const
{
    // A linear search with an exact, case-sensitive comparison; the index holds only until an
    // earlier group is erased.
    for (size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i]->FName == name)
            return int32_t(i);
    }
    return -1;
}

int32_t ConfigNode::indexOfNode(std::string_view name) const
{
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (FNodes[i]->name() == name)
            return int32_t(i);
    }
    return -1;
}

ConfigNode* ConfigNode::findGroup(std::string_view path) const
{
    const ConfigNode* node = this;
    for (;;) {
        std::string_view first;
        std::string_view rest;
        splitPath(path, first, rest);
        // Reached by an empty path, by one of slashes alone, and by "A//", where the rest "/"
        // holds no further name after A.
        if (first.empty())
            return const_cast<ConfigNode*>(node);
        const int32_t index = node->indexOfGroup(first);
        if (index < 0)
            return nullptr;
        node = node->FGroups[size_t(index)].get();
        if (rest.empty())
            return const_cast<ConfigNode*>(node);
        path = rest;
    }
}

ConfigNode& ConfigNode::group(std::string_view path)
{
    ConfigNode* node = this;
    for (;;) {
        std::string_view first;
        std::string_view rest;
        splitPath(path, first, rest);
        if (first.empty())
            return *node;
        const int32_t index = node->indexOfGroup(first);
        if (index >= 0) {
            node = node->FGroups[size_t(index)].get();
        } else {
            // The root's own path() is "/", so a child "A" of the root has the path "//A" and its
            // child "B" has "//A/B". Such paths can be handed back to the root's methods because
            // splitPath ignores the extra slashes.
            node->FGroups.push_back(std::make_unique<ConfigNode>(node->path(), std::string(first)));
            node = node->FGroups.back().get();
        }
        if (rest.empty())
            return *node;
        path = rest;
    }
}

bool ConfigNode::removeGroup(std::string_view path)
{
    std::string_view first;
    std::string_view rest;
    splitPath(path, first, rest);
    if (first.empty())
        return false;
    ConfigNode* parent = this;
    // Walk to the parent of the node meant: the last component is removed from it.
    while (!rest.empty()) {
        // For "A/B/C" the loop steps into A, then into B, and leaves first as "C" with an empty
        // rest, so parent is B when the loop ends. Looking one component ahead is what keeps it
        // from stepping into the node to be removed.
        std::string_view next;
        std::string_view after;
        splitPath(rest, next, after);
        if (next.empty())
            break; // a trailing "/": the node meant is `first`
        const int32_t index = parent->indexOfGroup(first);
        if (index < 0)
            return false;
        parent = parent->FGroups[size_t(index)].get();
        first = next;
        rest = after;
    }
    const int32_t index = parent->indexOfGroup(first);
    if (index < 0)
        return false;
    // Destroys the whole subtree, and the indexes of the groups behind it drop by one.
    parent->FGroups.erase(parent->FGroups.begin() + index);
    return true;
}

ConfigValue* ConfigNode::findNode(std::string_view path) const
{
    const ConfigNode* node = this;
    for (;;) {
        std::string_view first;
        std::string_view rest;
        splitPath(path, first, rest);
        // The last component names an entry, every one before it a child node. An empty path
        // therefore looks for an entry with an empty name, unlike findGroup, which returns the
        // node itself.
        if (rest.empty()) {
            const int32_t index = node->indexOfNode(first);
            return index < 0 ? nullptr : node->FNodes[size_t(index)].get();
        }
        const int32_t index = node->indexOfGroup(first);
        if (index < 0)
            return nullptr;
        node = node->FGroups[size_t(index)].get();
        path = rest;
    }
}

ConfigValue& ConfigNode::node(std::string_view path)
{
    ConfigNode* node = this;
    for (;;) {
        std::string_view first;
        std::string_view rest;
        splitPath(path, first, rest);
        if (rest.empty()) {
            const int32_t index = node->indexOfNode(first);
            if (index >= 0)
                return *node->FNodes[size_t(index)];
            // The new entry is unset, and StoreXMLFile leaves unset entries out when it saves, so
            // merely asking for an entry does not put it into the file.
            node->FNodes.push_back(std::make_unique<ConfigValue>(std::string(first)));
            return *node->FNodes.back();
        }
        node = &node->group(first);
        path = rest;
    }
}

bool ConfigNode::removeNode(std::string_view path)
{
    ConfigNode* node = this;
    for (;;) {
        std::string_view first;
        std::string_view rest;
        splitPath(path, first, rest);
        if (rest.empty()) {
            const int32_t index = node->indexOfNode(first);
            if (index < 0)
                return false;
            node->FNodes.erase(node->FNodes.begin() + index);
            return true;
        }
        node = &node->group(first);
        path = rest;
    }
}

void ConfigNode::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FParentPath", FParentPath);
    dumper.member("FName", FName);
    dumper.member("GroupCount", groupCount());
    dumper.member("NodeCount", nodeCount());
}

} // namespace Configuration
