// Translation::StringEntry: one string of a translation, parsed and as written.
#pragma once

#include "application/src/Translation/Token.h"

#include <memory>
#include <string>

namespace Translation {

struct StringEntry {
    Translation* FTranslation = nullptr; // the owner; not owned
    std::string FID;
    std::unique_ptr<Token> FRoot;
    /// The text as loaded, written back when the translation is saved.
    std::string FSource;
};

} // namespace Translation
