// OEM::OEMError: a missing group or value of the product configuration, an index out of
// range, or a parent asked of the root. A malformed OEM stream throws nothing: its reader
// answers false.
#pragma once

#include <stdexcept>
#include <string>

namespace OEM {

class OEMError : public std::runtime_error {
public:
    explicit OEMError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace OEM
