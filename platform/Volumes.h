#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The platform's answers about mounted file systems (statfs and getmntinfo on other systems).
namespace Volumes {

/// One mounted file system as the platform reports it for a path.
struct Mount
{
    QString mountPoint; ///< absolute path the file system is mounted on
    QString fileSystem; ///< type name ("ext4", "apfs" for a simulated volume)
    bool isReadOnly = false;
    QString label;      ///< the volume's name when the system knows one, else empty

    bool operator==(const Mount &) const = default;
};

/// The file system that holds `path`: a simulated volume of the system root when one
/// contains it (see platform/README.md), else the real mount. None when `path` cannot be
/// looked up.
[[nodiscard]] std::optional<Mount> mountOf(const QString &path);

/// The volumes of the simulated system root's table (platform/README.md), in table order,
/// with absolute mount points; empty without a root or a table.
[[nodiscard]] QList<Mount> simulatedVolumes();

/// The mount points of every mounted file system, in the mount table's order.
[[nodiscard]] QStringList mountPoints();

} // namespace Volumes
