/*
 * Hands its fixed list of places to deleteLeftovers on a worker thread, which destruction stops
 * early.
 */
#include "recovery/src/KNApp/LeftoverCleanupThread.h"

#include "recovery/src/KNApp/WorkDirectories.h"

using namespace KNApp;

LeftoverCleanupThread::LeftoverCleanupThread(std::vector<std::string> places)
    : FPlaces(std::move(places))
{
}

LeftoverCleanupThread::~LeftoverCleanupThread()
{
    FStop = true;
    requestStop();
    // execute uses FPlaces and FStop, so it must return before these members are destroyed.
    wait();
}

int32_t LeftoverCleanupThread::execute()
{
    setName("KNLeftovers");
    WorkDirectories::deleteLeftovers(FPlaces, FStop);
    return 0;
}
