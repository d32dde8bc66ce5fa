#pragma once

#include <functional>

/// Every way the process is told to end runs the quit work (the unmounts).
namespace QuitOnSignal {

/// Makes SIGTERM, SIGINT, SIGHUP (a closed terminal, the end of a session) and SIGQUIT end the
/// event loop as a quit from the menu would; a second signal while quitting stops the restores
/// under way, waits a few seconds at most while they remove their hidden copies, and ends the
/// process.
void install();

/// A platform plugin that loses its display (the X server or the compositor is gone) ends the
/// process with exit() from inside the event loop, and what the rest of the exit meets (threads
/// still drawing for that display) may crash. From now on such an exit runs `quitWork` first,
/// once, and then ends the process at once with status 1. Exit handlers run in the reverse
/// order of their registration, and libraries loaded later (a graphics driver) add their own:
/// call it again, late, whenever there is quit work to protect.
void onUnexpectedExit(std::function<void()> quitWork);

/// The quit work has run the ordinary way: an exit from here on is expected.
void disarmUnexpectedExit();

} // namespace QuitOnSignal
