/*
 * Turns SIGTERM, SIGINT and SIGHUP into a flag that requested() reads and nothing here clears.
 */
#include "gui/appgui/src/TerminationSignals.h"

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t Requested = 0;

extern "C" void noteSignal(int) { Requested = 1; }

} // namespace

void TerminationSignals::install()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
}

bool TerminationSignals::requested() { return Requested != 0; }
