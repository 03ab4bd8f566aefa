// KNRequiredKeys: the OEM keys the recovery program reads without testing for them first, as
// the key list of the product files names them (built from application/oem/keys.tsv).
#pragma once

#include <string>
#include <vector>

namespace OEM {
class Group;
}

namespace KNRequiredKeys {

struct Key {
    const char* FPath;
    /// "group", or the type name of a value ("int32", "bool", "string", "blob", ...).
    const char* FType;
};

const std::vector<Key>& keys();

/// The first listed key that the tree lacks (a value where a value is listed, a group where a
/// group is); empty when all are there. The type of a value is not checked: one of another
/// type reads as its default.
std::string firstMissing(const OEM::Group& root);

} // namespace KNRequiredKeys
