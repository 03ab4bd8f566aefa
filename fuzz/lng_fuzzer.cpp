// .lng files and the translators' files: the input as a translation file is read, loaded, written
// back and loaded again (which must give the same strings), and read as lng.def and lng.smp.
#include "application/src/Translation/XMLText.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "fuzz/QuietLogs.h"
#include "fuzz/TranslationFuzz.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    const std::string input(reinterpret_cast<const char*>(data), size);
    auto manager = Fuzz::translationManager();
    {
        Utils::PointerRandomAccessStream definitions(input.data(), input.size());
        (void)manager->readDefinitions(definitions);
        Utils::PointerRandomAccessStream samples(input.data(), input.size());
        manager->setSamplingEnabled(true);
        (void)manager->readSamples(samples);
    }

    TiXmlDocument document;
    if (!Translation::parseXML(input, document) || !document.FirstChildElement())
        return 0;
    Translation::Translation& loaded = *manager->getTranslation("en");
    if (!loaded.loadFromXML(*document.FirstChildElement()))
        return 0;

    TiXmlDocument written;
    TiXmlElement root("Translation");
    if (!loaded.saveToXML(root))
        return 0;
    written.InsertEndChild(root);
    TiXmlDocument reread;
    Translation::TranslationManager other;
    Translation::Translation again(other);
    if (!Translation::parseXML(Translation::printXML(written), reread) || !reread.FirstChildElement()
        || !again.loadFromXML(*reread.FirstChildElement()) || !(again.info() == loaded.info())
        || again.strings().size() != loaded.strings().size())
        __builtin_trap();
    for (const auto& [id, entry] : loaded.strings())
        if (again.strings().at(id)->FSource != entry->FSource)
            __builtin_trap();

    // A few strings expanded, in the language the file names.
    if (manager->setLanguage(loaded.id())) {
        int count = 0;
        for (const auto& [id, entry] : loaded.strings()) {
            if (++count > 16)
                break;
            (void)manager->getString(id);
        }
    }
    return 0;
}
