// Linux::settingsFileOfKey: where the settings of a registry-style key path live. The user's
// keys ("HKCU\Software\Maker\Product") map to $XDG_CONFIG_HOME/Maker/Product/settings.xml
// (default ~/.config), the machine's ("HKLM\...") to /etc/xdg/Maker/Product/settings.xml,
// which is only read. A leading "Software" level is dropped; "/" counts as "\".
#pragma once

#include <string>

namespace Linux {

/// The file, or empty when the path names no usable key (no or another root name, compared
/// exactly; a level "." or ".."; nothing below "Software"; no home folder). readOnly is set for
/// machine keys and for keys of fewer than three levels below the root, whose save is refused.
std::string settingsFileOfKey(const std::string& keyPath, bool& readOnly);

} // namespace Linux
