#pragma once

#include "AppModel.h"
#include "Async.h"
#include "CommandRunner.h"
#include "Mounter.h"
#include "TestSupport.h"
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>

#include <memory>
#include <utility>

/// Doubles and a small world of files for the model's tests.
namespace ModelTestKit {

/// Points the home folder, the Trash and the settings at a temporary folder for the whole test
/// program, so that no test touches the user's own.
class IsolatedHome
{
public:
    IsolatedHome()
    {
        const QString home = m_dir.path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        QStandardPaths::setTestModeEnabled(true);
        // The Trash lives in the data folder, which must exist for it to be used.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QCoreApplication::setOrganizationName(QStringLiteral("YestercopyTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ModelTests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/settings");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/settings");
    }

    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

/// Lets every pool job and every queued continuation run, so that a result that should be
/// dropped has had every chance to arrive.
inline void settle()
{
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

/// Answers like StaticRunner, but while holding it keeps every answer back until release().
class GatedRunner final : public CommandRunner
{
public:
    void setAnswer(const QString &key, const CommandResult &result)
    {
        const QMutexLocker lock(&m_mutex);
        m_answers.insert(key, result);
    }
    void setHolding(bool holding)
    {
        const QMutexLocker lock(&m_mutex);
        m_holding = holding;
    }
    [[nodiscard]] qsizetype pending() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_pending.size();
    }
    /// Gives every answer kept back so far.
    void release()
    {
        QList<Pending> pending;
        {
            const QMutexLocker lock(&m_mutex);
            pending.swap(m_pending);
        }
        // Outside the lock: a continuation may run the next tool right here.
        for (Pending &run : pending) {
            run.promise->addResult(run.answer);
            run.promise->finish();
        }
    }

    [[nodiscard]] QFuture<CommandResult> run(const QString &path,
                                             const QStringList &arguments) const override
    {
        const QString key = StaticRunner::key(path, arguments);
        const QMutexLocker lock(&m_mutex);
        const CommandResult answer =
            m_answers.value(key, CommandResult{1, QStringLiteral("no answer for ") + key});
        if (!m_holding)
            return Async::ready(answer);
        auto promise = std::make_shared<QPromise<CommandResult>>();
        promise->start();
        m_pending.append({promise, answer});
        return promise->future();
    }

private:
    struct Pending
    {
        std::shared_ptr<QPromise<CommandResult>> promise;
        CommandResult answer;
    };

    mutable QMutex m_mutex;
    QHash<QString, CommandResult> m_answers;
    bool m_holding = false;
    mutable QList<Pending> m_pending;
};

/// Hands out prepared folders like FolderMounter; while holding, mounts (or unmounts) wait
/// until the test finishes them.
class HeldMounter final : public SnapshotMounting
{
public:
    void setFolder(const QString &snapshotName, const QString &folder)
    {
        const QMutexLocker lock(&m_mutex);
        m_folders.insert(snapshotName, folder);
    }
    void setHoldingMounts(bool holding)
    {
        const QMutexLocker lock(&m_mutex);
        m_holdMounts = holding;
    }
    void setHoldingUnmounts(bool holding)
    {
        const QMutexLocker lock(&m_mutex);
        m_holdUnmounts = holding;
    }
    [[nodiscard]] qsizetype pendingMounts() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_pendingMounts.size();
    }
    [[nodiscard]] qsizetype pendingUnmounts() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_pendingUnmounts.size();
    }
    /// Finishes the oldest mount kept back, with `folder` in place of the prepared one when
    /// given.
    void finishMount(const std::optional<QString> &folder = std::nullopt)
    {
        std::shared_ptr<QPromise<MountResult>> promise;
        MountResult result;
        {
            const QMutexLocker lock(&m_mutex);
            auto [held, answer] = m_pendingMounts.takeFirst();
            promise = held;
            result = folder ? MountResult::mounted(*folder) : answer;
            if (result.ok())
                m_mounted.append(result.folder);
        }
        promise->addResult(result);
        promise->finish();
    }
    /// Finishes the unmounts kept back, each with `result`.
    void finishUnmounts(const UnmountResult &result = {})
    {
        QList<std::shared_ptr<QPromise<UnmountResult>>> pending;
        {
            const QMutexLocker lock(&m_mutex);
            pending.swap(m_pendingUnmounts);
        }
        for (const auto &promise : pending) {
            promise->addResult(result);
            promise->finish();
        }
    }
    /// Folders mounted and not unmounted since.
    [[nodiscard]] QStringList mounted() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_mounted;
    }
    /// Every folder passed to unmount(), in order.
    [[nodiscard]] QStringList unmounted() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_unmounted;
    }
    [[nodiscard]] int mountCalls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_mountCalls;
    }

    [[nodiscard]] QFuture<MountResult> mount(const LocalSnapshot &snapshot,
                                             const VolumeInfo &) const override
    {
        const QMutexLocker lock(&m_mutex);
        ++m_mountCalls;
        const auto found = m_folders.constFind(snapshot.name);
        const MountResult answer = found == m_folders.cend()
                                       ? MountResult::failed(MountError::notPermitted(
                                             QStringLiteral("Operation not permitted")))
                                       : MountResult::mounted(*found);
        if (m_holdMounts) {
            auto promise = std::make_shared<QPromise<MountResult>>();
            promise->start();
            m_pendingMounts.append({promise, answer});
            return promise->future();
        }
        if (answer.ok())
            m_mounted.append(answer.folder);
        return Async::ready(answer);
    }

    [[nodiscard]] QFuture<UnmountResult> unmount(const QString &folder) const override
    {
        const QMutexLocker lock(&m_mutex);
        m_unmounted.append(folder);
        m_mounted.removeOne(folder);
        if (!m_holdUnmounts)
            return Async::ready(UnmountResult());
        auto promise = std::make_shared<QPromise<UnmountResult>>();
        promise->start();
        m_pendingUnmounts.append(promise);
        return promise->future();
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_folders;
    bool m_holdMounts = false;
    bool m_holdUnmounts = false;
    mutable int m_mountCalls = 0;
    mutable QList<std::pair<std::shared_ptr<QPromise<MountResult>>, MountResult>> m_pendingMounts;
    mutable QList<std::shared_ptr<QPromise<UnmountResult>>> m_pendingUnmounts;
    mutable QStringList m_mounted;
    mutable QStringList m_unmounted;
};

/// Answers the open panel with a path set beforehand and counts activations.
class AnsweringWindow final : public WindowSystem
{
public:
    std::optional<QString> answer;
    QString prompt;
    QString message;
    int panels = 0;
    int activations = 0;

    [[nodiscard]] QFuture<std::optional<QString>> chooseItem(const QString &shownPrompt,
                                                             const QString &shownMessage) override
    {
        ++panels;
        prompt = shownPrompt;
        message = shownMessage;
        return Async::ready(answer);
    }
    void activate() override { ++activations; }
};

/// The instant of a "YYYY-MM-DD-HHMMSS" stamp, in UTC.
inline QDateTime at(const QString &stamp)
{
    QDateTime instant = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd-HHmmss"));
    instant.setTimeZone(QTimeZone::utc());
    return instant;
}

inline QString snapshotName(const QString &stamp)
{
    return QStringLiteral("com.apple.TimeMachine.%1.local").arg(stamp);
}

/// A volume "Vol" in a temporary folder with the current items, backups of it beside it,
/// local snapshots as prepared folders, and the runner and mounter that list and hand them
/// out. Models built here open items on that volume.
class World
{
public:
    World()
    {
        volume = {tree.path(QStringLiteral("vol")), QStringLiteral("Vol"), QStringLiteral("apfs"),
                  false};
        tree.folder(QStringLiteral("vol"));
        tree.folder(QStringLiteral("disk"));
        runner->setAnswer(QStringLiteral("tmutil destinationinfo"),
                          {0, QStringLiteral("Name : Disk\nKind : Local\nMount Point : %1\n")
                                  .arg(tree.path(QStringLiteral("disk")))});
        runner->setAnswer(QStringLiteral("tmutil listbackups"), {0, QString()});
        runner->setAnswer(QStringLiteral("tmutil listlocalsnapshots ") + volume.mountPoint,
                          {0, QString()});
    }

    /// The current item at `relative` on the volume, with `contents`.
    QString current(const QString &relative, const QByteArray &contents,
                    const QDateTime &modified = {})
    {
        return tree.file(QStringLiteral("vol/") + relative, contents, modified);
    }
    /// Where `relative` lies on the volume.
    [[nodiscard]] QString onVolume(const QString &relative) const
    {
        return tree.path(QStringLiteral("vol/") + relative);
    }

    /// A backup made at `stamp` that holds `relative` with `contents`; gives its root.
    QString backup(const QString &stamp, const QString &relative, const QByteArray &contents,
                   const QDateTime &modified = {})
    {
        const QString root = listBackup(stamp);
        tree.file(QStringLiteral("backups/%1/Vol/%2").arg(stamp, relative), contents, modified);
        return root;
    }
    /// A backup made at `stamp` holding the folder `relative` with `entries` (name → contents),
    /// each modified at `modified` when given.
    QString folderBackup(const QString &stamp, const QString &relative,
                         const QHash<QString, QByteArray> &entries, const QDateTime &modified = {})
    {
        const QString root = listBackup(stamp);
        tree.folder(QStringLiteral("backups/%1/Vol/%2").arg(stamp, relative));
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            tree.file(QStringLiteral("backups/%1/Vol/%2/%3").arg(stamp, relative, it.key()),
                      it.value(), modified);
        return root;
    }
    /// Takes the backup made at `stamp` off the listing.
    void unlistBackup(const QString &stamp)
    {
        m_backups.removeAll(tree.path(QStringLiteral("backups/") + stamp));
        updateListing();
    }

    /// A local snapshot made at `stamp` whose mount folder holds `relative` with `contents`;
    /// gives the mount folder.
    QString snapshot(const QString &stamp, const QString &relative, const QByteArray &contents,
                     const QDateTime &modified = {})
    {
        const QString folder = listSnapshot(stamp);
        tree.file(QStringLiteral("snaps/%1/%2").arg(snapshotName(stamp), relative), contents,
                  modified);
        return folder;
    }
    /// A local snapshot made at `stamp` whose mount folder lacks the item.
    QString emptySnapshot(const QString &stamp)
    {
        const QString folder = listSnapshot(stamp);
        tree.folder(QStringLiteral("snaps/") + snapshotName(stamp));
        return folder;
    }
    /// A local snapshot made at `stamp` that cannot be mounted.
    void unmountableSnapshot(const QString &stamp)
    {
        m_snapshots.append(snapshotName(stamp));
        updateSnapshots();
    }

    /// A model on this world, opening items on its volume.
    std::unique_ptr<AppModel> model()
    {
        auto made = std::make_unique<AppModel>(VersionScanner{runner, QTimeZone::utc()}, mounter);
        made->setVolumeOverride(volume);
        return made;
    }

    [[nodiscard]] static QString backupID(const QString &root)
    {
        return QStringLiteral("backup:") + root;
    }
    [[nodiscard]] static QString snapshotID(const QString &stamp)
    {
        return QStringLiteral("snapshot:") + snapshotName(stamp);
    }

    TestSupport::TempTree tree;
    VolumeInfo volume;
    std::shared_ptr<GatedRunner> runner = std::make_shared<GatedRunner>();
    std::shared_ptr<HeldMounter> mounter = std::make_shared<HeldMounter>();

private:
    QString listBackup(const QString &stamp)
    {
        const QString root = tree.path(QStringLiteral("backups/") + stamp);
        if (!m_backups.contains(root)) {
            m_backups.append(root);
            updateListing();
        }
        return root;
    }
    void updateListing()
    {
        runner->setAnswer(QStringLiteral("tmutil listbackups"), {0, m_backups.join(u'\n') + u'\n'});
    }
    QString listSnapshot(const QString &stamp)
    {
        const QString name = snapshotName(stamp);
        const QString folder = tree.path(QStringLiteral("snaps/") + name);
        m_snapshots.append(name);
        updateSnapshots();
        mounter->setFolder(name, folder);
        return folder;
    }
    void updateSnapshots()
    {
        runner->setAnswer(QStringLiteral("tmutil listlocalsnapshots ") + volume.mountPoint,
                          {0, m_snapshots.join(u'\n') + u'\n'});
    }

    QStringList m_backups;
    QStringList m_snapshots;
};

/// Makes the demo system with the demo program `tool` in the folder `root` and points the
/// simulated tools at it for the rest of the test program. Gives the demo's canonical root;
/// empty, with the program's output printed, when it could not be made.
inline QString makeDemoSystem(const QString &tool, const QString &root)
{
    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(tool, {root});
    if (!demo.waitForFinished(60'000) || demo.exitCode() != 0) {
        qWarning().noquote() << demo.readAll();
        return {};
    }
    const QString canonical = QFileInfo(root).canonicalFilePath();
    qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(canonical));
    return canonical;
}

/// The demo's local snapshots at `root`: each name with the folder that stands for it mounted.
inline QHash<QString, QString> demoSnapshotFolders(const QString &root)
{
    QHash<QString, QString> folders;
    QDirIterator snapshots(root + QStringLiteral("/.snapshots/Macintosh HD/"),
                           QDir::Dirs | QDir::NoDotAndDotDot);
    while (snapshots.hasNext()) {
        const QString folder = snapshots.next();
        folders.insert(QFileInfo(folder).fileName(), folder);
    }
    return folders;
}

/// Waits until the model has published a scan.
inline bool waitForScan(const AppModel &model, int timeoutMs = 20'000)
{
    return QTest::qWaitFor([&] { return model.scan().has_value() && !model.scanning(); },
                           timeoutMs);
}

/// Waits until no mount is under way: the last one is recorded and inspected, or has failed.
inline bool waitForMounts(const AppModel &model, int timeoutMs = 20'000)
{
    return QTest::qWaitFor([&] { return !model.opening(); }, timeoutMs);
}

/// Waits until the running restore or undo has finished, with the refresh after it.
inline bool waitUntilIdle(const AppModel &model, int timeoutMs = 20'000)
{
    return QTest::qWaitFor([&] { return !model.busy(); }, timeoutMs);
}

/// Waits until the model shows a finished comparison.
inline bool waitForDetail(const AppModel &model, int timeoutMs = 20'000)
{
    return QTest::qWaitFor([&] { return model.detail() && !model.detail()->loading; }, timeoutMs);
}

} // namespace ModelTestKit
