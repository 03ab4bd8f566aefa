#pragma once

#include <string>

/// A text from the medium for one field of kn_recover's TSV lines: tabs, line ends, backslashes
/// and other control bytes escaped, so a name from a damaged disk cannot break a line.
std::string tsvField(const std::string& text);
