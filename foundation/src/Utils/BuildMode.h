// Utils::buildModeName: the build's mode as the application shows it.
#pragma once

namespace Utils {

/// "Release".
const char* buildModeName();

} // namespace Utils
