// Configuration::StoreXMLFile: the settings tree in an XML file. The element "Config" is the
// root node; a node is an element of its name with Type="Group", an entry an element of its
// name with Type ("Integer", "String", "Float") and Value, child nodes before entries.
// Names that are no XML names are escaped as "_xHH_" per byte (an empty name as "_x_") and
// read back equal; a text that XML cannot carry is written as ValueHex instead of Value.
//
// A save replaces the file as a whole (a crash leaves the old or the new tree) and creates
// missing folders readable by the user alone. create keeps an existing file that loads; one
// that does not is moved aside to "<name>.bad" and a fresh file begun, so that a damaged file
// is never overwritten unread.
#pragma once

#include "application/src/Configuration/Store.h"

#include <string>
#include <string_view>

namespace Configuration {

class StoreXMLFile : public Store {
public:
    /// A leading "~" stands for $HOME. An empty name gives a store whose operations fail.
    explicit StoreXMLFile(std::string fileName, bool readOnly = false);

    bool create() override;
    std::unique_ptr<ConfigNode> load() override;
    bool save(const ConfigNode* tree) override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

    const std::string& fileName() const { return FFileName; }
    bool isReadOnly() const { return FReadOnly; }

    /// The element name of a setting name, and back; decodeName answers false for an element
    /// name that no setting name gives.
    static std::string encodeName(std::string_view name);
    static bool decodeName(std::string_view element, std::string& name);
    /// The XML text of a tree, as save writes it.
    static std::string toXML(const ConfigNode& tree);
    /// The tree of an XML text, or null.
    static std::unique_ptr<ConfigNode> fromXML(const std::string& text);

private:
    enum EReadResult { rrLoaded, rrMissing, rrUnreadable, rrDamaged };
    EReadResult readTree(std::unique_ptr<ConfigNode>& tree) const;

    std::string FFileName;
    bool FReadOnly = false;
};

} // namespace Configuration
