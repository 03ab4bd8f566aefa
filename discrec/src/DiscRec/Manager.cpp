/*
 * Stands for a machine without disc recorders: the list is empty, so getDeviceAt throws for
 * whatever index it gets.
 */
#include "discrec/src/DiscRec/Manager.h"

#include <stdexcept>

using namespace DiscRec;

Manager::Manager() = default;

Manager::~Manager() = default;

bool Manager::isRecordingSupported() { return false; }

void Manager::rescanDevices() { }

int Manager::getDeviceCount() const { return 0; }

const Device& Manager::getDeviceAt(int index) const
{
    throw std::out_of_range("no disc recorder " + std::to_string(index));
}
