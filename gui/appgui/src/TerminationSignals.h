// TerminationSignals: notes SIGTERM, SIGINT and SIGHUP (a close the program cannot refuse)
// instead of letting them end the process at once; the controller's tick then ends the
// program in order.
#pragma once

namespace TerminationSignals {

/// Installs the handlers; call before any thread starts.
void install();
/// True once one of the signals arrived.
bool requested();

} // namespace TerminationSignals
