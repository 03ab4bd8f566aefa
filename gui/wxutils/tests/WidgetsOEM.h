// The widget tests' product configuration (tests/data/widgets.xml, compiled at build time),
// read once per test program.
#pragma once

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "foundation/src/Files/File.h"

#include <stdexcept>

namespace WXTesting {

inline const OEM::Group& widgetsOEM()
{
    static const OEM::File* oem = [] {
        auto* file = new OEM::File;
        Files::File in(WIDGETS_OEM_FILE);
        if (!in.open(false) || !file->read(in))
            throw std::runtime_error("cannot read the widget tests' OEM file");
        return file;
    }();
    return oem->root();
}

inline const OEM::Group& widgetsGroup(const char* path) { return widgetsOEM().group(path); }

} // namespace WXTesting
