// Configuration::Store: reads the settings tree from persistent storage and writes it back.
// A store holds nothing between calls; failures show only in the results.
#pragma once

#include "application/src/Configuration/ConfigNode.h"

#include <memory>

namespace Log {
class ObjectDumper;
}

namespace Configuration {

class Store {
public:
    virtual ~Store() = default;
    /// Creates empty storage; true only when it did not exist and was created now.
    virtual bool create() = 0;
    /// A new tree read from the storage, or null.
    virtual std::unique_ptr<ConfigNode> load() = 0;
    /// Writes the tree; false without one.
    virtual bool save(const ConfigNode* tree) = 0;
    virtual void dumpMembers(Log::ObjectDumper& dumper) const = 0;
};

/// The platform's store for a registry-style key path such as "HKCU\Software\Maker\Product";
/// always a store, whose operations all fail when the path names nothing usable.
std::unique_ptr<Store> createStore(const std::string& path);

} // namespace Configuration
