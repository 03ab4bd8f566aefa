// KNApp::EDataTypeCategory: the data categories the user picks on the file-types page. Bit n
// of the setting "EnabledDataTypeCategories" enables category n.
#pragma once

#include <cstdint>

namespace KNApp {

enum EDataTypeCategory : int32_t {
    dtcNone = -1,
    dtcImage = 0,
    dtcVideo = 1,
    dtcAudio = 2,
    dtcOther = 3,
};

} // namespace KNApp
