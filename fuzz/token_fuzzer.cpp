// The token language: the input's first line is a text, each further line "ID=text" another
// string of the translation; the text is parsed, checked for pasted code and expanded with a few
// variables, so that variable, string and code groups and the recursion guards all run.
#include "application/src/Translation/Tokenize.h"
#include "fuzz/QuietLogs.h"
#include "fuzz/TranslationFuzz.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    // Longer texts add nothing the parser has not seen, only time.
    if (size > 8192)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    auto manager = Fuzz::translationManager();
    Translation::Translation& english = *manager->getTranslation("en");

    size_t lineEnd = input.find('\n');
    const std::string text = input.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        const size_t begin = lineEnd + 1;
        lineEnd = input.find('\n', begin);
        const std::string line = input.substr(begin, lineEnd == std::string::npos ? std::string::npos : lineEnd - begin);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            (void)english.addString(line.substr(0, equals), line.substr(equals + 1));
    }

    const char* end = nullptr;
    if (auto root = Translation::tokenize(&english, text.c_str(), '\0', &end)) {
        (void)Translation::codeHoldsGroups(*root);
        if (end != text.c_str() + std::char_traits<char>::length(text.c_str()))
            __builtin_trap();
    }
    if (english.addString("Probe", text)) {
        Translation::VariableSet vars;
        vars.set("Name", "Ann");
        vars.set("N", "2");
        vars.set("Quote", "a\"b\\\n");
        const std::string result = manager->getString("Probe", vars);
        (void)result;
    }
    return 0;
}
