// Test helper: an environment variable set (or, for a null value, unset) for the object's
// lifetime; what was there before comes back when it goes.
#pragma once

#include <cstdlib>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : FName(name)
    {
        if (const char* old = std::getenv(name)) {
            FOld = old;
            FHadOld = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironment(const char* name, const std::string& value)
        : ScopedEnvironment(name, value.c_str())
    {
    }
    ~ScopedEnvironment()
    {
        if (FHadOld)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* FName;
    std::string FOld;
    bool FHadOld = false;
};
