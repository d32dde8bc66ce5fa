#pragma once

/// Makes SIGTERM and SIGINT end the event loop as a quit from the menu would, so that the quit
/// work (the unmounts) runs; a second signal while quitting ends the process at once.
namespace QuitOnSignal {
void install();
} // namespace QuitOnSignal
