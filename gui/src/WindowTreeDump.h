// WindowTreeDump: writes every shown window of the program, one line each, for the scripts
// that drive the program in tests: where to click and what each window says.
#pragma once

#include <string>

namespace WindowTreeDump {

/// Replaces the file at once (a new file renamed over it). The first line is "dump N" with a
/// count that grows with every dump of the process; then one line per shown window, depth
/// first, tab-separated: depth, class, id, name, label (line breaks as "\n"), screen x, y,
/// width, height, enabled (0 or 1), shown (0 or 1), and the size its text needs ("WxH": the
/// wrapped block at the window's width, at least its longest word; "-" for windows without a
/// text of their own). A grid is followed by one line per row, a level deeper: class
/// "GridRow", the grid's id, name "row" and the row's index, the first cell's text (a key)
/// and the lines the row shows, joined by tabs, the row's place on screen, selected (0 or 1),
/// wholly in view (0 or 1), "-". A list in report view likewise, class "ListRow", its
/// columns' texts joined by tabs, and last the columns whose text is cut (indexes joined by
/// ",", "-" for none). Last on every line, whether the window has the keyboard (0 or 1: the
/// toolkit's focus, which no window has while another program's window holds the keyboard).
/// False when the file cannot be written.
bool write(const std::string& path);

} // namespace WindowTreeDump
