// Translation::TranslationEventHandler: told when the loaded translations or the current
// language change.
#pragma once

namespace Translation {

class TranslationEventHandler {
public:
    virtual ~TranslationEventHandler() = default;
    virtual void translationsChanged() = 0;
    virtual void languageChanged() = 0;
};

} // namespace Translation
