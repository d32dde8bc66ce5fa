#pragma once

#include <QString>

/// The simulated system root: when YESTERCOPY_SYSTEM_ROOT names a folder, the macOS-only
/// paths the engine uses resolve inside it. Without the variable every path is the real one.
namespace SystemRoot {

/// The root folder from the environment (absolute, clean), or an empty string.
[[nodiscard]] QString root();

/// `path` mapped into the root when it is one of the simulated macOS paths (the Time Machine
/// and mount tools, the privacy database folder and what lies below it); otherwise `path`.
[[nodiscard]] QString resolve(const QString &path);

} // namespace SystemRoot
