// Test helper: a manager with one empty translation "de" chosen as the current language.
#pragma once

#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TranslationManager.h"

#include <gtest/gtest.h>

namespace TranslationTest {

// Named from the top: where an includer said `using namespace Translation;` before, the bare name
// would also be the class Translation::Translation.
struct Languages {
    ::Translation::TranslationManager manager;
    ::Translation::Translation* de = nullptr;

    Languages()
    {
        EXPECT_TRUE(manager.addTranslation(::Translation::LanguageInfo("de", "German", "Deutsch")));
        de = manager.getTranslation("de");
        EXPECT_TRUE(manager.setLanguage("de"));
    }

    /// Adds the string to de and answers its expansion (copied).
    std::string expand(const std::string& text, const ::Translation::VariableSet& vars)
    {
        EXPECT_TRUE(de->addString("Probe", text)) << text;
        return manager.getString("Probe", vars);
    }
};

} // namespace TranslationTest
