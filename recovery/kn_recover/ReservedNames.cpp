/*
 * Counts reservations in two maps, by name and by portable form, both changed under one lock so
 * that they stay in step.
 */
#include "recovery/kn_recover/ReservedNames.h"

#include "recovery/kn_recover/SaveFolder.h"

void ReservedNames::reserve(const std::string& folder, const std::string& name)
{
    const std::lock_guard lock(FLock);
    add(FNames, { folder, name }, 1);
    // Different names can share this form: "a:b" and "a?b" count 2 under "a_b", which stays
    // reserved until both are released.
    add(FPortableNames, { folder, SaveFolder::portableName(name) }, 1);
}

void ReservedNames::release(const std::string& folder, const std::string& name)
{
    const std::lock_guard lock(FLock);
    add(FNames, { folder, name }, -1);
    add(FPortableNames, { folder, SaveFolder::portableName(name) }, -1);
}

bool ReservedNames::reserved(const std::string& folder, const std::string& name, bool portable) const
{
    const std::lock_guard lock(FLock);
    const std::map<Key, uint32_t>& names = portable ? FPortableNames : FNames;
    return names.find({ folder, name }) != names.end();
}

void ReservedNames::add(std::map<Key, uint32_t>& names, Key key, int step)
{
    const auto [at, added] = names.try_emplace(std::move(key), 0);
    if (step > 0)
        ++at->second;
    else if (at->second > 0)
        --at->second;
    // reserved() looks only for the key, so a count of 0 must go, even one just made by releasing
    // a name never kept.
    if (at->second == 0)
        names.erase(at);
}
