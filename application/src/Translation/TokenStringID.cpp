/*
 * Expands the inner token into an ID and asks the owning translation for that string.
 */
#include "application/src/Translation/TokenStringID.h"

#include "application/src/Translation/Translation.h"

using namespace Translation;

const std::string& TokenStringID::expand(const VariableSet& vars)
{
    // Copied, since the expansion may lie in a result slot that the nested lookup reuses.
    const std::string id = FInner->expand(vars);
    return FTranslation->getString(id, vars);
}
