// Utils::DataAccessError: thrown by the throwing reads of a data view when the view cannot
// supply the bytes asked for. Parsers let it end their walk; it carries the request.
#pragma once

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class DataAccessError {
public:
    DataAccessError(uint64_t offset, uint32_t length)
        : FOffset(offset)
        , FLength(length)
    {
    }

    uint64_t offset() const { return FOffset; }
    uint32_t length() const { return FLength; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    uint64_t FOffset = 0;
    uint32_t FLength = 0;
};

} // namespace Utils
