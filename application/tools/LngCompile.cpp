// lng_compile SOURCE FOLDER: compiles the English translation source into FOLDER/en.lng.
// The source holds one string a line, "ID = text"; blank lines and lines starting with "#"
// are skipped; in a text "\n" stands for a line break, "\t" for a tab and "\\" for a
// backslash. A text that does not parse, a duplicate ID, or code ("${ }") with a group inside
// (code reads variables through Vars, so no outside text is pasted into it; the translations
// refuse such a text when they load as well) fails the compile.
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/Tokenize.h"
#include "application/src/Translation/TranslationManager.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool unescape(const std::string& text, std::string& result)
{
    result.clear();
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            result += text[at];
            continue;
        }
        if (++at == text.size())
            return false;
        switch (text[at]) {
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lng_compile SOURCE FOLDER\n");
        return 2;
    }
    const std::string sourcePath = argv[1];
    std::ifstream source(sourcePath);
    if (!source) {
        std::fprintf(stderr, "%s: cannot read\n", sourcePath.c_str());
        return 1;
    }
    Translation::TranslationManager manager;
    Translation::LanguageInfo english("en", "English", "English");
    english.FEnglishCountryName.clear();
    english.FLocaleID = 0x409;
    if (!manager.addTranslation(english))
        return 1;
    Translation::Translation& translation = *manager.getTranslation("en");

    std::set<std::string> ids;
    int errors = 0;
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#')
            continue;
        const auto fail = [&](const char* what) {
            std::fprintf(stderr, "%s:%d: %s\n", sourcePath.c_str(), number, what);
            ++errors;
        };
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
            fail("no \"ID = text\"");
            continue;
        }
        const std::string id = trimmed(content.substr(0, equals));
        std::string text;
        if (id.empty() || !unescape(trimmed(content.substr(equals + 1)), text)) {
            fail("empty ID or unknown escape");
            continue;
        }
        if (!ids.insert(id).second) {
            fail("duplicate ID");
            continue;
        }
        const auto root = Translation::tokenize(&translation, text.c_str(), '\0');
        if (!root) {
            fail("the text does not parse (an unclosed or too deeply nested group)");
            continue;
        }
        if (Translation::codeHoldsGroups(*root)) {
            fail("code holds a $( ), $[ ] or ${ } group; read variables through Vars");
            continue;
        }
        if (!translation.addString(id, text))
            fail("the text is refused");
    }
    if (errors != 0)
        return 1;
    if (!manager.saveTranslations(argv[2])) {
        std::fprintf(stderr, "cannot write %s/en.lng\n", argv[2]);
        return 1;
    }
    return 0;
}
