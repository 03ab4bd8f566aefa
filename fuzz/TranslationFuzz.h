// A translation manager for the translation fuzz targets: one English translation as the current
// language, "expand" registered, and a Lua state whose limits are tight and whose string-pattern
// functions are gone (they run in C, beyond the instruction count, and belong to Lua, not to us).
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
    (void)vm.loadCode(std::string("for _, name in ipairs({ 'find', 'match', 'gmatch', 'gsub', 'rep' }) do "
                                  "string[name] = nil end"));
    (void)vm.registerFunction(manager.get(), "expand");
    (void)manager->addTranslation(Translation::LanguageInfo("en", "English", "English"));
    (void)manager->setLanguage("en");
    return manager;
}

} // namespace Fuzz
