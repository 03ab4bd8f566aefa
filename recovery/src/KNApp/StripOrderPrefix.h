// KNApp::stripOrderPrefix: OEM names may start with a number and a blank that only order a
// list ("10 Canon", "20 Width"); this gives the name without it.
#pragma once

#include <string>

namespace KNApp {

/// The text after the first blank when the text before it is a whole decimal integer as
/// strtol reads it (leading white space and a sign allowed; an empty text passes too);
/// otherwise the name unchanged.
std::string stripOrderPrefix(const std::string& name);

/// Whether the name starts with such an order prefix.
bool hasOrderPrefix(const std::string& name);

} // namespace KNApp
