#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <optional>

/// One local Time Machine snapshot of a volume.
struct LocalSnapshot
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QDateTime date MEMBER date)

public:
    QString name;   ///< the full name as tmutil listed it, trimmed
    QDateTime date; ///< the instant its date stamp denotes

    bool operator==(const LocalSnapshot &) const = default;
};

/// One Time Machine backup.
struct Backup
{
    Q_GADGET
    Q_PROPERTY(QString root MEMBER root)
    Q_PROPERTY(QDateTime date MEMBER date)

public:
    QString root;   ///< absolute path of the dated backup folder, without a trailing "/"
    QDateTime date; ///< the instant the stamp in the folder's name denotes

    bool operator==(const Backup &) const = default;
};

/// One backup destination Time Machine is set up with.
struct Destination
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QVariant mountPoint READ mountPointValue)
    Q_PROPERTY(bool isNetwork READ isNetwork)

public:
    QString name;
    QString kind;                      ///< as tmutil words it; empty when not given
    std::optional<QString> mountPoint; ///< absent when the destination is not mounted

    /// True when the kind, lower-cased, contains "network".
    [[nodiscard]] bool isNetwork() const;
    /// `mountPoint` for QML: a path, or undefined.
    [[nodiscard]] QVariant mountPointValue() const
    {
        return mountPoint ? QVariant(*mountPoint) : QVariant();
    }

    bool operator==(const Destination &) const = default;
};

/// The classified answer of "tmutil listbackups".
struct BackupListing
{
    enum class Kind { found, failed, noDisk, notPermitted };

    Kind kind = Kind::found;
    QList<Backup> backups; ///< newest first; only for `found`
    QString message;       ///< only for `failed`

    [[nodiscard]] static BackupListing found(QList<Backup> backups)
    {
        return {Kind::found, std::move(backups), {}};
    }
    [[nodiscard]] static BackupListing failed(QString message)
    {
        return {Kind::failed, {}, std::move(message)};
    }
    [[nodiscard]] static BackupListing noDisk() { return {Kind::noDisk, {}, {}}; }
    [[nodiscard]] static BackupListing notPermitted() { return {Kind::notPermitted, {}, {}}; }

    bool operator==(const BackupListing &) const = default;
};

namespace Stamp {
/// The instant of the first YYYY-MM-DD-HHMMSS stamp in `text`, read in `zone`; none when there
/// is no stamp or a field is out of range.
[[nodiscard]] std::optional<QDateTime> date(QStringView text, const QTimeZone &zone);
} // namespace Stamp

namespace TMParse {
/// Splits tool output at every Unicode line break, trims each line, drops empty ones.
[[nodiscard]] QStringList lines(QStringView text);

/// The destinations of "tmutil destinationinfo" output, in output order.
[[nodiscard]] QList<Destination> destinations(const QString &output);

/// Classifies "tmutil listbackups" output and its exit status.
[[nodiscard]] BackupListing listBackups(const QString &output, qint32 status,
                                        const QTimeZone &zone);

/// The folder named by "tmutil machinedirectory" output, if any.
[[nodiscard]] std::optional<QString> machineDirectory(const QString &output);

/// The dated backup folders directly inside a machine directory, newest first.
[[nodiscard]] QList<Backup> backupsInMachineDirectory(const QString &folder, const QTimeZone &zone);

/// The snapshots of "tmutil listlocalsnapshots" output, newest first.
[[nodiscard]] QList<LocalSnapshot> localSnapshots(const QString &output, const QTimeZone &zone);
} // namespace TMParse
