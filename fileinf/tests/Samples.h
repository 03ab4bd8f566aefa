// The fixtures under the component's tests/data, for the parser tests of every group: a
// sample's bytes, and the rows of the tables of what the oracles reported for the samples.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace FileInfTest {

inline std::string samplePath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

/// The bytes of the sample; empty when it cannot be read.
inline std::vector<uint8_t> readSample(const std::string& name)
{
    std::ifstream in(samplePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The lines of a table, empty lines and comment lines ('#') left out.
inline std::vector<std::string> tableLines(const std::string& name)
{
    std::ifstream in(samplePath(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

/// The lines of a table, each split at blanks, or at each separator when one is given.
inline std::vector<std::vector<std::string>> tableRows(const std::string& name, char separator = 0)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : tableLines(name)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        if (separator != 0) {
            for (std::string field; std::getline(fields, field, separator);)
                row.push_back(field);
        } else {
            for (std::string field; fields >> field;)
                row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

/// The key=value fields of a row from the given one on; fields without '=' are left out.
inline std::map<std::string, std::string> keyValues(const std::vector<std::string>& row, size_t from = 1)
{
    std::map<std::string, std::string> values;
    for (size_t i = from; i < row.size(); ++i) {
        const size_t equals = row[i].find('=');
        if (equals != std::string::npos)
            values[row[i].substr(0, equals)] = row[i].substr(equals + 1);
    }
    return values;
}

} // namespace FileInfTest
