// The other process of the single-instance tests.
//   probe ID   exits with 10 as the first instance (without signalling), with 20 as a later
//              instance after signalling the first
//   vanish ID  like probe, but ends at once without any clean-up (11 or 21), as a crashed
//              program would
#include "foundation/src/Utils/SingleInstance.h"

#include <cstdlib>
#include <cstring>

namespace {
class Instance : public Utils::SingleInstance {
public:
    using SingleInstance::SingleInstance;
    void onSignal() override { }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Instance instance(argv[2]);
    const bool first = instance.isFirstInstance();
    if (!first)
        instance.signalFirstInstance();
    if (std::strcmp(argv[1], "vanish") == 0)
        std::_Exit(first ? 11 : 21);
    return first ? 10 : 20;
}
