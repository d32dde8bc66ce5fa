#pragma once

#include "TMParse.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

/// The state of Time Machine backups as one listing found it.
/// Only the fields of the current kind carry meaning; equality compares the kind and its payload.
struct BackupState
{
    Q_GADGET
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(int backups MEMBER backups)
    Q_PROPERTY(QVariant destination READ destinationValue)
    Q_PROPERTY(QString message MEMBER message)

public:
    enum class Kind { ready, disconnected, failed, notSetUp, needsFullDiskAccess };

    Kind kind = Kind::notSetUp;
    /// ready: the number of readable backups (possibly 0).
    int backups = 0;
    /// ready: the destination's name; disconnected: the first destination listed.
    std::optional<QString> destination;
    /// failed: the message for the user.
    QString message;

    /// Backups can be listed; `backups` of them are readable.
    [[nodiscard]] static BackupState ready(int backups, std::optional<QString> destination);
    /// Set up, but no backup disk is reachable.
    [[nodiscard]] static BackupState disconnected(std::optional<QString> destination);
    /// The backup listing failed with `message`.
    [[nodiscard]] static BackupState failed(QString message);
    /// No backup destination is set up.
    [[nodiscard]] static BackupState notSetUp();
    /// The system refused the reading of backups.
    [[nodiscard]] static BackupState needsFullDiskAccess();

    /// The kind's name: "ready", "disconnected", "failed", "notSetUp" or "needsFullDiskAccess".
    [[nodiscard]] QString kindName() const;
    /// `destination` for QML: a name, or undefined.
    [[nodiscard]] QVariant destinationValue() const
    {
        return destination ? QVariant(*destination) : QVariant();
    }

    bool operator==(const BackupState &other) const;
};

/// The answer of VersionScanner::backups().
struct BackupsResult
{
    BackupState state;
    /// The backups whose folders can be listed, newest first: the only ones a scan searches.
    QList<Backup> readable;
    /// Listed backups whose folders cannot be listed.
    int unreadable = 0;
    /// The destinations in the order tmutil reported them.
    QList<Destination> destinations;

    bool operator==(const BackupsResult &) const = default;
};

/// Whether this process may read the folders that only Full Disk Access opens.
namespace FullDiskAccess {

/// The folder probed by isGranted(), before the system root is applied.
inline const QString probeFolder = QStringLiteral("/Library/Application Support/com.apple.TCC");

/// True when the privacy database folder can be listed, false when it cannot, absent when
/// nothing is there to tell.
[[nodiscard]] std::optional<bool> isGranted();

/// The address of the settings pane where the user grants Full Disk Access.
[[nodiscard]] const QUrl &settingsURL();

} // namespace FullDiskAccess
