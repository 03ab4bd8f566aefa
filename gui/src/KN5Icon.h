// KN5Icon: the recovery program's own icon, built into the program.
#pragma once

#include <wx/icon.h>

namespace KN5Icon {

/// The icon of the frame; not valid when the picture cannot be decoded.
wxIcon icon();

} // namespace KN5Icon
