// ContentRecognition: the built-in register entries (definition, recognizer factory, class
// name) in register order; the list itself is generated (ContentTypeRegisterEntries.cpp).
#pragma once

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

struct ContentTypeRegisterEntry {
    const ContentTypeDefinition* definition;
    RecognizerFactory factory;
    const char* className;
};

std::span<const ContentTypeRegisterEntry> builtInContentTypeEntries();

} // namespace ContentRecognition
