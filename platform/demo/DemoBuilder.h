#pragma once

#include <QDateTime>
#include <QString>

/// The demo system: a simulated system root with a home folder whose items change across a
/// dozen Time Machine backups and three local snapshots (platform/README.md lists them).
namespace Demo {

/// The file that marks a folder as a demo root that may be replaced.
inline const QString markerName = QStringLiteral(".yestercopy-demo");

/// Builds the demo system in the empty folder `root`, dated relative to `now` in the local
/// time zone, with the tool links pointing at the simulated tools program `simtm`.
/// Returns what failed, or an empty text on success.
[[nodiscard]] QString build(const QString &root, const QString &simtm, const QDateTime &now);

} // namespace Demo
