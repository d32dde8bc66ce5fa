#pragma once

#include "BackupState.h"
#include "TMParse.h"

#include <QList>
#include <QMetaType>
#include <QVariant>

#include <optional>

/// What the home screen shows while no item is open.
struct HomeStatus
{
    Q_GADGET
    Q_PROPERTY(QVariant backups READ backupsValue)
    Q_PROPERTY(QVariant snapshots READ snapshotsValue)
    Q_PROPERTY(QVariant fullDiskAccess READ fullDiskAccessValue)
    Q_PROPERTY(QVariant destinations READ destinationsValue)

public:
    /// Absent until the first refresh.
    std::optional<BackupState> backups;
    /// Local snapshots of the home folder's volume; absent until the first refresh and when
    /// that volume cannot be told.
    std::optional<int> snapshots;
    /// Absent until the first refresh and when it cannot be told.
    std::optional<bool> fullDiskAccess;
    QList<Destination> destinations;

    [[nodiscard]] QVariant backupsValue() const
    {
        return backups ? QVariant::fromValue(*backups) : QVariant();
    }
    [[nodiscard]] QVariant snapshotsValue() const
    {
        return snapshots ? QVariant(*snapshots) : QVariant();
    }
    [[nodiscard]] QVariant fullDiskAccessValue() const
    {
        return fullDiskAccess ? QVariant(*fullDiskAccess) : QVariant();
    }
    [[nodiscard]] QVariant destinationsValue() const { return QVariant::fromValue(destinations); }

    bool operator==(const HomeStatus &) const = default;
};
