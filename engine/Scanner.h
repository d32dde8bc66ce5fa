#pragma once

#include "BackupState.h"
#include "CommandRunner.h"
#include "Compare.h"
#include "Locator.h"
#include "TMParse.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <variant>

/// One earlier copy of the item.
struct Version
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QDateTime date READ date)
    Q_PROPERTY(bool isSnapshot READ isSnapshot)
    Q_PROPERTY(QString snapshotName READ snapshotName)
    Q_PROPERTY(QString backupRoot READ backupRoot)
    Q_PROPERTY(QVariant location READ locationValue)
    Q_PROPERTY(QVariant stat READ statValue)
    Q_PROPERTY(QString change READ changeName)
    Q_PROPERTY(bool sameAsNewer MEMBER sameAsNewer)

public:
    /// Where the copy lives: in a backup or in a local snapshot.
    using Source = std::variant<Backup, LocalSnapshot>;

    Source source;
    /// The copy itself; absent for a snapshot not opened, or opened without the item.
    std::optional<QString> location;
    /// The copy's measurements; absent until measured or when it cannot be measured.
    std::optional<ItemStat> stat;
    Change change = Change::unknown;
    /// The copy repeats the nearest newer measured version.
    bool sameAsNewer = false;

    /// "backup:" and the backup's root path, or "snapshot:" and the snapshot's name.
    [[nodiscard]] QString id() const;
    /// The date of the backup or snapshot.
    [[nodiscard]] QDateTime date() const;
    [[nodiscard]] bool isSnapshot() const;
    /// The snapshot, or none for a backup version.
    [[nodiscard]] std::optional<LocalSnapshot> snapshot() const;
    /// The snapshot's name; empty for a backup version.
    [[nodiscard]] QString snapshotName() const;
    /// The backup's root folder; empty for a snapshot version.
    [[nodiscard]] QString backupRoot() const;
    /// rawValue() of `change`.
    [[nodiscard]] QString changeName() const { return rawValue(change); }
    /// `location` and `stat` for QML: the value, or undefined.
    [[nodiscard]] QVariant locationValue() const
    {
        return location ? QVariant(*location) : QVariant();
    }
    [[nodiscard]] QVariant statValue() const
    {
        return stat ? QVariant::fromValue(*stat) : QVariant();
    }

    bool operator==(const Version &) const = default;
};

/// The result of one scan.
struct Scan
{
    Q_GADGET
    Q_PROPERTY(ItemRef item MEMBER item)
    Q_PROPERTY(QVariant current READ currentValue)
    Q_PROPERTY(QList<Version> versions MEMBER versions)
    Q_PROPERTY(BackupState backups MEMBER backups)
    Q_PROPERTY(int snapshotCount MEMBER snapshotCount)
    Q_PROPERTY(int backupsWithout MEMBER backupsWithout)
    Q_PROPERTY(int backupsUnreadable MEMBER backupsUnreadable)
    Q_PROPERTY(QList<Destination> destinations MEMBER destinations)
    Q_PROPERTY(int backupVersionCount READ backupVersionCount)

public:
    ItemRef item;
    /// The item's measurements now; absent when it does not exist or cannot be measured.
    std::optional<ItemStat> current;
    /// Every version, newest first.
    QList<Version> versions;
    BackupState backups;
    /// All local snapshots of the item's volume.
    int snapshotCount = 0;
    /// Readable backups that yield no measurable copy of the item.
    int backupsWithout = 0;
    /// Listed backups whose folders cannot be listed.
    int backupsUnreadable = 0;
    QList<Destination> destinations;

    /// The versions from backups, in the order of `versions`.
    [[nodiscard]] QList<Version> backupVersions() const;
    /// The versions from local snapshots, in the order of `versions`.
    [[nodiscard]] QList<Version> snapshotVersions() const;
    /// The number of versions from backups.
    [[nodiscard]] int backupVersionCount() const;
    /// `current` for QML: an ItemStat, or undefined.
    [[nodiscard]] QVariant currentValue() const
    {
        return current ? QVariant::fromValue(*current) : QVariant();
    }

    bool operator==(const Scan &) const = default;
};

/// Turns an opened item into its earlier versions. A copyable value without state between calls;
/// nothing here fails: tool failures and unreadable folders fold into the results.
struct VersionScanner
{
    /// Runs every tmutil request; must not be null.
    std::shared_ptr<const CommandRunner> runner;
    /// The zone in which date stamps are read.
    QTimeZone timeZone;

    /// Lists backups and local snapshots (at once), finds, measures and marks the item in each
    /// readable backup, adds the snapshots unmeasured, sorts newest first and marks repeats.
    /// The disk work runs on the global thread pool.
    [[nodiscard]] QFuture<Scan> scan(const ItemRef &item) const;

    /// Measures and marks a snapshot version inside its mount folder `mountRoot`. Runs on the
    /// caller's thread.
    [[nodiscard]] Version inspect(const Version &version, const ItemRef &item,
                                  const QString &mountRoot) const;

    /// Sets `sameAsNewer` on a newest-first list: a measured version repeats the nearest newer
    /// measured one when Compare::sameStat holds; versions without measurements never repeat.
    static void markRepeats(QList<Version> &versions);

    /// Asks tmutil for the destinations and backups (one request after another) and judges
    /// which backups can be read. Folder listings run on the global thread pool.
    [[nodiscard]] QFuture<BackupsResult> backups() const;

    /// The local snapshots of `volume`, newest first; none, without running tmutil, for a
    /// volume that is not APFS.
    [[nodiscard]] QFuture<QList<LocalSnapshot>> localSnapshots(const VolumeInfo &volume) const;

    /// Listing `folder` fails because access is refused (EACCES or EPERM), not for any other
    /// reason.
    [[nodiscard]] static bool isPermissionDenied(const QString &folder);
};
