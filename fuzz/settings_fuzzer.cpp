// The XML settings store's reader: whatever tree it reads writes back to a text that reads
// into the same tree; any bytes as a setting name are escaped into an element name that
// gives them back.
#include "application/src/Configuration/StoreXMLFile.h"
#include "fuzz/QuietLogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string name;
    if (!Configuration::StoreXMLFile::decodeName(Configuration::StoreXMLFile::encodeName(input), name)
        || name != input)
        std::abort();

    const auto tree = Configuration::StoreXMLFile::fromXML(input);
    if (!tree)
        return 0;
    const std::string once = Configuration::StoreXMLFile::toXML(*tree);
    const auto again = Configuration::StoreXMLFile::fromXML(once);
    if (!again || Configuration::StoreXMLFile::toXML(*again) != once)
        std::abort();
    return 0;
}
