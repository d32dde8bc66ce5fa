#pragma once

#include <QDateTime>
#include <QString>

/// The demo system: a simulated system root with a home folder whose items change across a
/// dozen Time Machine backups and three local snapshots (platform/README.md lists them).
namespace Demo {

/// The file that marks a folder as a demo root that may be replaced.
inline const QString markerName = QStringLiteral(".yestercopy-demo");

/// The number of backups of the demo, and the most a large demo may have.
constexpr int defaultBackups = 12;
constexpr int maximumBackups = 10'000;

/// Builds the demo system in the empty folder `root`, dated relative to `now` in the local
/// time zone, with the tool links pointing at the simulated tools program `simtm`. With
/// `backups` other than defaultBackups, the home folder's history is spread over that many
/// backups, taken 67 minutes apart (platform/README.md). Returns what failed, or an empty text
/// on success.
[[nodiscard]] QString build(const QString &root, const QString &simtm, const QDateTime &now,
                            int backups = defaultBackups);

} // namespace Demo
