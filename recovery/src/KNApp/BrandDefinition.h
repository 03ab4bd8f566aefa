// KNApp::BrandDefinition: one camera brand of the file-types page, made from one value of the
// OEM group "Settings/Brands". The value's name is the brand (an order prefix such as "10 "
// sorts the list), its text regular expressions over file-type short names separated by ";"
// or ",". The brand's file types are those whose short name holds a match of any pattern.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace OEM {
class Value;
}

namespace KNApp {

class BrandDefinition {
public:
    /// fileTypes: the controller's file types, in its order; the brand keeps that order.
    BrandDefinition(const OEM::Value& value, const std::vector<FileInf::EFileType>& fileTypes);

    /// Enables the brand's types in the engine of the program's controller (excluded types
    /// stay disabled).
    void applyFileTypes() const;

    const std::string& sortKey() const { return FSortKey; }
    const std::string& brandName() const { return FBrandName; }
    const std::vector<FileInf::EFileType>& fileTypes() const { return FFileTypes; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::string FSortKey;
    std::string FBrandName;
    std::vector<FileInf::EFileType> FFileTypes;
};

} // namespace KNApp
