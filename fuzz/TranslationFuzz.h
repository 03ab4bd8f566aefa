// A translation manager for the translation fuzz targets: one English translation as the current
// language, "expand" registered, and a Lua state whose limits are tight. Every function of the
// sandbox stays, patterns included: they are metered like the rest.
#pragma once

#include "application/src/LUA/LUAVM.h"
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TranslationManager.h"

#include <memory>

namespace Fuzz {

inline std::unique_ptr<Translation::TranslationManager> translationManager()
{
    auto manager = std::make_unique<Translation::TranslationManager>();
    LUA::LUAVM& vm = manager->luaVM();
    vm.setInstructionLimit(200'000);
    vm.setMemoryLimit(8u << 20);
    vm.setTimeLimitNs(250'000'000);
    (void)vm.registerFunction(manager.get(), "expand");
    (void)manager->addTranslation(Translation::LanguageInfo("en", "English", "English"));
    (void)manager->setLanguage("en");
    return manager;
}

} // namespace Fuzz
