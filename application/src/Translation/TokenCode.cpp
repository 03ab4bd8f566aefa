/*
 * Expands the inner token into Lua source and has the manager evaluate it with the same variables.
 */
#include "application/src/Translation/TokenCode.h"

#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"

using namespace Translation;

const std::string& TokenCode::expand(const VariableSet& vars)
{
    return FTranslation->manager().evaluateCode(FInner->expand(vars), vars);
}
