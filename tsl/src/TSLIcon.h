// TSLIcon: the diagnostics program's own icon, built into the program.
#pragma once

#include <wx/icon.h>

namespace TSLIcon {

/// The icon of the program's windows; not valid when the picture cannot be decoded.
wxIcon icon();

} // namespace TSLIcon
