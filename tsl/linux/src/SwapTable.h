// Linux::SwapTable: the active swap areas of /proc/swaps, partitions and files, by name.
#pragma once

#include <string>
#include <vector>

namespace Linux {

class SwapTable {
public:
    struct Entry {
        std::string Name; // the device node or file, escapes undone
        bool Partition = false;
    };

    /// Reads the table; false when it cannot be read (the table is then empty).
    bool read(const std::string& swapsPath);
    /// Parses the text of a swaps file: a heading line, then one area a line.
    void parse(const std::string& text);

    const std::vector<Entry>& entries() const { return FEntries; }

private:
    std::vector<Entry> FEntries;
};

} // namespace Linux
