/*
 * Resolves a variable name, with the request's variables hiding global ones of the same name.
 */
#include "application/src/Translation/TokenVariable.h"

#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "application/src/VariableSet.h"

using namespace Translation;

const std::string& TokenVariable::expand(const VariableSet& vars)
{
    // Copied, since the expansion may lie in a result slot, and the marker below is written to
    // such a slot.
    const std::string name = FInner->expand(vars);
    if (vars.has(name))
        return vars.get(name);
    TranslationManager& manager = FTranslation->manager();
    if (manager.globalVariables().has(name))
        return manager.globalVariables().get(name);
    std::string& slot = manager.takeResultSlot();
    slot = "[UDV:" + name + "]";
    return slot;
}
