#pragma once

#include <functional>

/// Every way the process is told to end runs the quit work (the unmounts).
namespace QuitOnSignal {

/// How long the quit may still take after a second signal, in seconds: the stopped restores'
/// clean-up, the unmounts and the end of the background work fit well within it.
inline constexpr unsigned secondSignalBoundS = 20;

/// Makes SIGTERM, SIGINT, SIGHUP (a closed terminal, the end of a session) and SIGQUIT end the
/// event loop as a quit from the menu would. A second signal while quitting stops the restores
/// under way at once, and the quit goes on: they remove their hidden copies, the snapshots are
/// unmounted after them, and should that not be over within secondSignalBoundS the process ends
/// with status 1. A third signal ends the process at once.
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
