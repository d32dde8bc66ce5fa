#include "Mounter.h"

#include "Async.h"
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString mountsFolderName = QStringLiteral("Yestercopy-mounts");
constexpr int nameLimit = 80;
constexpr int uniqueLength = 6;

/// The first `limit` user-perceived characters of `text`.
QString firstCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == limit)
            return text.left(finder.position());
    }
    return text;
}

/// A mount folder's name: the start of the snapshot's name, "-" and part of a new UUID.
QString folderName(const QString &snapshotName)
{
    QString name = firstCharacters(snapshotName, nameLimit);
    // The name comes from tool output; a separator in it must not lead out of the base.
    name.replace(u'/', u'_');
    name.replace(QChar(u'\0'), u'_');
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(uniqueLength);
    return name + u'-' + unique;
}

/// Makes `path` and its missing parents; the system's error when that fails.
std::optional<MountFolderError> makeFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray part = native.left(end);
        struct stat info;
        if (::stat(part.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return MountFolderError{errno, path};
    }
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return MountFolderError{errno, path};
    if (!S_ISDIR(info.st_mode))
        return MountFolderError{ENOTDIR, path};
    return std::nullopt;
}

/// rmdir(2): removes `path` only when it is an empty folder. The result does not matter to
/// any caller: a folder that stays is swept at the next launch.
void removeEmptyFolder(const QString &path)
{
    (void)::rmdir(QFile::encodeName(path).constData());
}

MountResult finishMount(const QString &folder, const CommandResult &result)
{
    if (result.status == 0)
        return MountResult::mounted(folder);
    removeEmptyFolder(folder);
    const QString output = result.output.trimmed();
    const QString lowered = output.toLower();
    if (lowered.contains(u"not permitted") || lowered.contains(u"permission denied"))
        return MountResult::failed(MountError::notPermitted(output));
    if (output.isEmpty())
        return MountResult::failed(
            MountError::failed(QStringLiteral("mount_apfs status %1").arg(result.status)));
    return MountResult::failed(MountError::failed(output));
}

QFuture<UnmountResult> unmountWith(const std::shared_ptr<const CommandRunner> &runner,
                                   const QString &folder)
{
    return runner->run(Tools::umount, {folder})
        .then([runner, folder](const CommandResult &result) -> QFuture<UnmountResult> {
            if (result.status == 0) {
                removeEmptyFolder(folder);
                return Async::ready(UnmountResult());
            }
            return runner->run(Tools::diskutil, {QStringLiteral("unmount"), folder})
                .then([folder](const CommandResult &fallback) -> UnmountResult {
                    if (fallback.status != 0)
                        return MountError::stillMounted(folder);
                    removeEmptyFolder(folder);
                    return std::nullopt;
                });
        })
        .unwrap();
}

/// Unmounts `folders[from]` and the ones after it, one after the other, ignoring failures.
QFuture<void> unmountInTurn(const std::shared_ptr<const CommandRunner> &runner,
                            const QStringList &folders, qsizetype from)
{
    if (from >= folders.size())
        return QtFuture::makeReadyFuture();
    return unmountWith(runner, folders.at(from))
        .then([runner, folders, from](const UnmountResult &) {
            return unmountInTurn(runner, folders, from + 1);
        })
        .unwrap();
}

void removeEmptyFoldersIn(const QString &base)
{
    const QDir dir(base);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        removeEmptyFolder(dir.filePath(name));
}

/// `path` without a leading "/private" in front of a further "/".
QStringView withoutPrivate(QStringView path)
{
    static constexpr QStringView prefix = u"/private/";
    return path.startsWith(prefix) ? path.mid(prefix.size() - 1) : path;
}

} // namespace

QString MountError::description() const
{
    switch (kind) {
    case Kind::notPermitted:
        return QStringLiteral("macOS didn't allow Yestercopy to open the snapshot. Turn on Full "
                              "Disk Access for Yestercopy (Help explains how), then try again.");
    case Kind::failed:
        return QStringLiteral("The snapshot couldn't be opened: ") + payload;
    case Kind::stillMounted:
        return QStringLiteral("The snapshot at ") + payload +
               QStringLiteral(" is still open; Yestercopy will try again when it quits.");
    }
    return payload;
}

QString MountFolderError::description() const
{
    return path + QStringLiteral(": ") + qt_error_string(code);
}

QString MountFailure::description() const
{
    return std::visit([](const auto &error) { return error.description(); }, m_error);
}

SystemMounter::SystemMounter(std::shared_ptr<const CommandRunner> runner, QString base)
    : m_runner(std::move(runner))
    , m_base(std::move(base))
{}

QString SystemMounter::defaultBase()
{
    return QDir(QDir::tempPath()).filePath(mountsFolderName);
}

QStringList SystemMounter::mountArguments(const LocalSnapshot &snapshot, const VolumeInfo &volume,
                                          const QString &folder)
{
    return {QStringLiteral("-o"), QStringLiteral("rdonly,nobrowse"),
            QStringLiteral("-s"), snapshot.name,
            volume.mountPoint,    folder};
}

QFuture<MountResult> SystemMounter::mount(const LocalSnapshot &snapshot,
                                          const VolumeInfo &volume) const
{
    const QString folder = QDir(m_base).filePath(folderName(snapshot.name));
    const QStringList arguments = mountArguments(snapshot, volume, folder);
    return Async::run([folder] { return makeFolder(folder); })
        .then([runner = m_runner, folder,
               arguments](const std::optional<MountFolderError> &error) -> QFuture<MountResult> {
            if (error)
                return Async::ready(MountResult::failed(*error));
            return runner->run(Tools::mountAPFS, arguments)
                .then(
                    [folder](const CommandResult &result) { return finishMount(folder, result); });
        })
        .unwrap();
}

QFuture<UnmountResult> SystemMounter::unmount(const QString &folder) const
{
    return unmountWith(m_runner, folder);
}

QStringList SystemMounter::leftoverMounts() const
{
    return leftovers(Volumes::mountPoints(), m_base);
}

QStringList SystemMounter::leftovers(const QStringList &mountPoints, const QString &base)
{
    QString below = withoutPrivate(QDir::cleanPath(base)).toString();
    if (!below.endsWith(u'/'))
        below += u'/';
    QStringList found;
    for (const QString &mountPoint : mountPoints) {
        const QStringView point = withoutPrivate(mountPoint);
        // The base itself (listed with a final "/") is not below itself.
        if (point.size() > below.size() && point.startsWith(below))
            found.append(mountPoint);
    }
    return found;
}

QFuture<void> SystemMounter::sweep() const
{
    // The futures may outlive this mounter: they hold copies of what they need.
    const QString base = m_base;
    return Async::run([base] { return leftovers(Volumes::mountPoints(), base); })
        .then([runner = m_runner](const QStringList &folders) {
            return unmountInTurn(runner, folders, 0);
        })
        .unwrap()
        .then([base] { removeEmptyFoldersIn(base); });
}

FolderMounter::FolderMounter(QHash<QString, QString> folders)
    : m_folders(std::move(folders))
{}

QStringList FolderMounter::mounted() const
{
    const QMutexLocker lock(&m_mutex);
    return m_mounted;
}

void FolderMounter::setMounted(QStringList folders)
{
    const QMutexLocker lock(&m_mutex);
    m_mounted = std::move(folders);
}

QStringList FolderMounter::unmounted() const
{
    const QMutexLocker lock(&m_mutex);
    return m_unmounted;
}

void FolderMounter::setUnmounted(QStringList folders)
{
    const QMutexLocker lock(&m_mutex);
    m_unmounted = std::move(folders);
}

QFuture<MountResult> FolderMounter::mount(const LocalSnapshot &snapshot, const VolumeInfo &) const
{
    const auto found = m_folders.constFind(snapshot.name);
    if (found == m_folders.cend())
        return Async::ready(MountResult::failed(
            MountError::notPermitted(QStringLiteral("Operation not permitted"))));
    const QMutexLocker lock(&m_mutex);
    m_mounted.append(*found);
    return Async::ready(MountResult::mounted(*found));
}

QFuture<UnmountResult> FolderMounter::unmount(const QString &folder) const
{
    const QMutexLocker lock(&m_mutex);
    m_unmounted.append(folder);
    m_mounted.removeAll(folder);
    return Async::ready(UnmountResult());
}
