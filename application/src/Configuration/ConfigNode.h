// Configuration::ConfigNode: a node of the settings tree, holding child nodes and setting
// entries in creation order. Paths are "/"-separated; leading and doubled "/" are ignored and
// a trailing "/" too ("//Windows//Main" is "Windows/Main", the entry path "X/" names X). Nothing
// fails with an error: missing items give null, false or -1, or are created by group and node.
#pragma once

#include "application/src/Configuration/ConfigValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Configuration {

class ConfigNode {
public:
    /// A store makes the root with an empty parent path and name.
    ConfigNode(std::string parentPath, std::string name);
    ConfigNode(const ConfigNode&) = delete;
    ConfigNode& operator=(const ConfigNode&) = delete;
    ~ConfigNode();

    const std::string& name() const { return FName; }
    /// The parent path, "/" and the name.
    std::string path() const { return FParentPath + "/" + FName; }

    /// The child node at a node path, or null; an empty path is this node.
    ConfigNode* findGroup(std::string_view path) const;
    /// As findGroup, creating each missing node on the way.
    ConfigNode& group(std::string_view path);
    bool hasGroup(std::string_view path) const { return findGroup(path) != nullptr; }
    /// Deletes the node at the path with its subtree; false when there is none or the path is empty.
    bool removeGroup(std::string_view path);

    /// The entry at a path, or null; only existing nodes are passed through.
    ConfigValue* findNode(std::string_view path) const;
    /// As findNode, creating the nodes on the way and the entry (type 0) when missing.
    ConfigValue& node(std::string_view path);
    bool hasNode(std::string_view path) const { return findNode(path) != nullptr; }
    /// Deletes the entry; false when there is none. The nodes on the way are created.
    bool removeNode(std::string_view path);

    int32_t indexOfGroup(std::string_view name) const;
    int32_t indexOfNode(std::string_view name) const;

    int32_t groupCount() const { return int32_t(FGroups.size()); }
    const ConfigNode& groupAt(int32_t index) const { return *FGroups[size_t(index)]; }
    ConfigNode& groupAt(int32_t index) { return *FGroups[size_t(index)]; }
    int32_t nodeCount() const { return int32_t(FNodes.size()); }
    const ConfigValue& nodeAt(int32_t index) const { return *FNodes[size_t(index)]; }
    ConfigValue& nodeAt(int32_t index) { return *FNodes[size_t(index)]; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::vector<std::unique_ptr<ConfigNode>> FGroups;
    std::vector<std::unique_ptr<ConfigValue>> FNodes;
    std::string FParentPath;
    std::string FName;
};

} // namespace Configuration
