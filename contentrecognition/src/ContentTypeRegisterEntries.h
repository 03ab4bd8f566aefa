// ContentRecognition: the built-in register entries (definition, recognizer factory, class
// name) in register order; the list itself is generated (ContentTypeRegisterEntries.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Utils {
class DataView;
}

namespace ContentRecognition {

class ContentRecognizer;
struct ContentTypeDefinition;

/// A new recognizer of one class over the view (not owned); never null.
using RecognizerFactory = std::shared_ptr<ContentRecognizer> (*)(Utils::DataView* view);

/// Whether a file of the type can begin at a position whose first bytes these are; a false
/// answer spares creating the recognizer. The bytes are the scan's header window.
using HeaderTest = bool (*)(const uint8_t* bytes, size_t length);

struct ContentTypeRegisterEntry {
    const ContentTypeDefinition* definition;
    RecognizerFactory factory;
    const char* className;
    HeaderTest mayStartAt = nullptr; // none: any position whose header pattern matches
};

std::span<const ContentTypeRegisterEntry> builtInContentTypeEntries();

} // namespace ContentRecognition
