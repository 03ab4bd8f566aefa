// WindowTreeDump: writes every shown window of the program, one line each, for the scripts
// that drive the program in tests: where to click and what each window says.
#pragma once

#include <string>

namespace WindowTreeDump {

/// Replaces the file at once (a new file renamed over it). The first line is "dump N" with a
/// count that grows with every dump of the process; then one line per shown window, depth
/// first, tab-separated: depth, class, id, name, label (line breaks as "\n"), screen x, y,
/// width, height, enabled (0 or 1), shown (0 or 1). False when the file cannot be written.
bool write(const std::string& path);

} // namespace WindowTreeDump
