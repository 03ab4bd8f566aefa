/*
 * Walks the key list in its order and returns the path of the first entry the OEM tree lacks.
 */
#include "gui/src/KNRequiredKeys.h"

#include "application/src/OEM/Group.h"

#include <cstring>

std::string KNRequiredKeys::firstMissing(const OEM::Group& root)
{
    for (const Key& key : keys()) {
        const bool present
            = std::strcmp(key.FType, "group") == 0 ? root.hasGroup(key.FPath) : root.hasValue(key.FPath);
        if (!present)
            return key.FPath;
    }
    return {};
}
