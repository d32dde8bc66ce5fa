#pragma once

#include <QString>
#include <QStringList>

/// The simulated system root: when YESTERCOPY_SYSTEM_ROOT names a folder, the macOS-only
/// paths the engine uses resolve inside it. Without the variable every path is the real one.
namespace SystemRoot {

/// The root folder from the environment (absolute, clean), or an empty string.
[[nodiscard]] QString root();

/// The simulated tools' paths as on the real system ("/usr/bin/tmutil", "/sbin/mount_apfs",
/// "/sbin/umount", "/usr/sbin/diskutil"); inside a root each is a link to the tools program.
[[nodiscard]] const QStringList &toolPaths();

/// The privacy database folder whose readability tells whether Full Disk Access is granted.
inline constexpr auto privacyFolder = u"/Library/Application Support/com.apple.TCC";

/// `path` mapped into the root when it is one of the simulated macOS paths (the Time Machine
/// and mount tools, the privacy database folder and what lies below it); otherwise `path`.
[[nodiscard]] QString resolve(const QString &path);

} // namespace SystemRoot
