#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The simulated Time Machine system of one system root, as its tools see it: the volume
/// table, the backup destinations found on those volumes, the local snapshot folders and the
/// state file (platform/README.md lays them out).
class SimSystem
{
public:
    enum class State { ready, notSetUp, disconnected, denied };

    struct Volume
    {
        QString mountPoint; ///< absolute, links resolved: the root + the table's mount point
        QString name;
        QString fileSystem;
    };

    struct Destination
    {
        QString name;
        QString mountPoint;       ///< absolute
        QString machineDirectory; ///< absolute; empty when the disk holds none
    };

    /// The root named by YESTERCOPY_SYSTEM_ROOT, else the root that the tool's own path
    /// `invokedAs` lies in ("R/usr/bin/tmutil" gives "R"); empty when neither names one.
    [[nodiscard]] static QString findRoot(const QString &invokedAs);

    /// Reads the root's volume table and state file. The root also becomes the process's
    /// YESTERCOPY_SYSTEM_ROOT, from which the platform library reads the table.
    explicit SimSystem(const QString &root);

    /// The root with its links resolved.
    [[nodiscard]] const QString &root() const { return m_root; }
    [[nodiscard]] State state() const { return m_state; }
    /// The destinations' kind, as destinationinfo words it.
    [[nodiscard]] const QString &kind() const { return m_kind; }
    /// Why the state file cannot be used; empty when it can.
    [[nodiscard]] const QString &stateError() const { return m_stateError; }

    /// The volume holding `path`: an absolute path inside the root, or a path as seen from
    /// inside the simulated system ("/" is the root). None when no table line covers it.
    [[nodiscard]] std::optional<Volume> volumeOf(const QString &path) const;
    /// The folder holding the local snapshots of `volume`, one subfolder per snapshot.
    [[nodiscard]] QString snapshotFolder(const Volume &volume) const;
    /// The volumes that hold a Backups.backupdb folder, in table order.
    [[nodiscard]] QList<Destination> destinations() const;

private:
    void readState();

    QString m_root;
    QList<Volume> m_volumes;
    State m_state = State::ready;
    QString m_kind = QStringLiteral("Local");
    QString m_stateError;
};
