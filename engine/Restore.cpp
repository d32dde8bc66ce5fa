#include "Restore.h"

#include "FileDescriptor.h"
#include "Locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString productName = QStringLiteral("Yestercopy");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Something is at `path`, following links.
bool existsFollowing(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

/// Something is at `path`: an item, or a symbolic link even when it points nowhere.
bool existsHere(const QString &path)
{
    struct stat st;
    return existsFollowing(path) || ::lstat(native(path).constData(), &st) == 0;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

/// The folder of a clean absolute path ("/" for a top-level item).
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return QDir::cleanPath(path).section(u'/', -1);
}

/// `path` with every symbolic link resolved as far as the path exists; the part that does not
/// exist is appended as it is.
QString resolvedAsFarAsExists(const QString &path)
{
    QString head = path;
    QString tail;
    while (true) {
        if (char *real = ::realpath(native(head).constData(), nullptr)) {
            const QString resolved = QFile::decodeName(real);
            std::free(real);
            return tail.isEmpty() ? resolved : joined(resolved, tail);
        }
        if (head == u'/' || head.isEmpty())
            return path;
        const QString name = head.section(u'/', -1);
        tail = tail.isEmpty() ? name : name + u'/' + tail;
        head = folderOf(head);
    }
}

/// A path extension as the file manager reads one: the text after the name's last ".".
QString pathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

struct FileTimes
{
    struct timespec times[2];
};

FileTimes timesOf(const struct stat &st)
{
    return {{st.st_atim, st.st_mtim}};
}

FileError copyError(const QString &path, int error)
{
    return {QStringLiteral("Couldn't copy “%1”: %2").arg(path, systemError(error))};
}

/// The item moved back out of a freedesktop Trash ("Trash", ".Trash-<uid>" or ".Trash/<uid>")
/// leaves its ".trashinfo" entry behind; drop it so that the Trash does not list a ghost.
void forgetTrashInfo(const QString &pathInTrash)
{
    const QString files = folderOf(pathInTrash);
    const QString trash = folderOf(files);
    const QString trashName = lastComponent(trash);
    if (lastComponent(files) != u"files" ||
        (trashName != u"Trash" && !trashName.startsWith(u".Trash-") &&
         lastComponent(folderOf(trash)) != u".Trash"))
        return;
    const QString info = joined(joined(trash, QStringLiteral("info")),
                                lastComponent(pathInTrash) + QStringLiteral(".trashinfo"));
    if (QFileInfo(info).isFile() && !QFileInfo(info).isSymLink())
        QFile::remove(info);
}

/// Moves a symbolic link that points nowhere to the home Trash, which Qt's move to the Trash
/// refuses (it looks through the link). Only on the home Trash's own file system, where a
/// rename can take it; none otherwise.
std::optional<QString> trashDanglingLink(const QString &link)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(link));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome))
        return std::nullopt;
    const QString trash = joined(dataHome, QStringLiteral("Trash"));
    const QString files = joined(trash, QStringLiteral("files"));
    const QString info = joined(trash, QStringLiteral("info"));
    for (const QString &folder : {trash, files, info})
        ::mkdir(native(folder).constData(), 0700);

    struct stat here, there;
    if (::stat(native(folderOf(path)).constData(), &here) != 0 ||
        ::stat(native(files).constData(), &there) != 0 || here.st_dev != there.st_dev)
        return std::nullopt;

    const QString name = lastComponent(path);
    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toUtf8() +
        "\n";
    for (int n = 1; n < 10'000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1.%2").arg(name).arg(n);
        const QString infoPath = joined(info, candidate + QStringLiteral(".trashinfo"));
        const QString target = joined(files, candidate);
        FileDescriptor infoFile(
            ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (infoFile.get() < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written =
            ::write(infoFile.get(), record.constData(), record.size()) == record.size();
        if (infoFile.close() != 0 || !written) {
            QFile::remove(infoPath);
            return std::nullopt;
        }
        if (::renameat2(AT_FDCWD, native(path).constData(), AT_FDCWD, native(target).constData(),
                        RENAME_NOREPLACE) == 0)
            return target;
        const int error = errno;
        QFile::remove(infoPath);
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// ---- errors and records ----

QString RestoreError::description() const
{
    switch (kind) {
    case Kind::intoReadOnly:
        return QStringLiteral("%1 never writes into a backup or snapshot (%2).")
            .arg(productName, path);
    case Kind::sourceMissing:
        return QStringLiteral(
                   "The earlier copy isn't there any more (%1). Is the backup disk still "
                   "connected?")
            .arg(path);
    case Kind::originalNotInTrash:
        return QStringLiteral(
                   "The original isn't in the Trash any more (%1), so it can't be put back.")
            .arg(path);
    case Kind::restoredMissing:
        return QStringLiteral("The restored item has been moved or deleted (%1).").arg(path);
    case Kind::placeTaken:
        return QStringLiteral("Something else is now at %1; move it first.").arg(path);
    case Kind::sameItem:
        return QStringLiteral("That's the file itself, not an earlier copy.");
    }
    return {};
}

QString RestoreFailure::description() const
{
    return std::visit([](const auto &error) { return error.description(); }, m_error);
}

QString RestoreRecord::kindText(Kind kind)
{
    return kind == Kind::copy ? QStringLiteral("copy") : QStringLiteral("replace");
}

QString RestoreRecord::title() const
{
    const QString name = lastComponent(original);
    return kind == Kind::replace ? QStringLiteral("Replace “%1”").arg(name)
                                 : QStringLiteral("Restore a Copy of “%1”").arg(name);
}

size_t qHash(const RestoreRecord &record, size_t seed) noexcept
{
    return qHashMulti(
        seed, record.id, int(record.kind), record.restored, record.trashedOriginal.has_value(),
        record.trashedOriginal.value_or(QString()), record.original, record.versionDate);
}

// ---- the Trash ----

Expected<QString, FileError> SystemTrash::trash(const QString &path)
{
    // Qt 6.4 trashes into a relative "files" folder of the working directory when the data
    // folder that holds the home Trash does not exist yet: make it first.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty())
        QDir().mkpath(dataFolder);
    QFile file(path);
    if (file.moveToTrash()) {
        const QString went = file.fileName().isEmpty() ? path : file.fileName();
        return QFileInfo(went).absoluteFilePath();
    }
    const FileError error{file.errorString()};
    struct stat st;
    if (::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
        !existsFollowing(path)) {
        if (auto moved = trashDanglingLink(path))
            return *moved;
    }
    return error;
}

// ---- names ----

namespace RestoreName {

QString stamp(const QDateTime &versionDate, const QDateTime &now, const QTimeZone &zone)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid date has no fields: January 1st at midnight, no minutes, no year.
    const bool known = versionDate.isValid();
    const QDateTime local = known ? versionDate.toTimeZone(zone) : QDateTime();
    const int month = known ? local.date().month() : 1;
    const int day = known ? local.date().day() : 1;
    const int hour = known ? local.time().hour() : 0;
    const int minute = known ? local.time().minute() : 0;

    QString text =
        QString::fromLatin1(months[std::clamp(month - 1, 0, 11)]) + u' ' + QString::number(day);
    if (known && (!now.isValid() || local.date().year() != now.toTimeZone(zone).date().year()))
        text += u' ' + QString::number(local.date().year());
    text += u' ' + QString::number(hour % 12 == 0 ? 12 : hour % 12);
    if (minute != 0)
        text += u'.' + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    text += hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    return text;
}

QString copyExtension(const QString &itemName, bool keepsExtension)
{
    const QString extension = pathExtension(itemName);
    if (!keepsExtension || extension.isEmpty())
        return {};
    const qsizetype baseLength = itemName.size() - extension.size() - 1;
    // A hidden name such as ".profile" is all base; ".config.json" still has an extension.
    if (itemName.startsWith(u'.') && baseLength <= 1)
        return {};
    return extension;
}

QString copyName(const QString &itemName, const QString &stamp, bool keepsExtension)
{
    const QString extension = copyExtension(itemName, keepsExtension);
    if (extension.isEmpty())
        return itemName + QStringLiteral(" (") + stamp + u')';
    return itemName.left(itemName.size() - extension.size() - 1) + QStringLiteral(" (") + stamp +
           QStringLiteral(").") + extension;
}

bool isTaken(const QString &name, const QString &folder)
{
    return existsHere(joined(folder, name));
}

QString uniqueName(const QString &copyName, const QString &folder, const QString &extension)
{
    if (!isTaken(copyName, folder))
        return copyName;
    const QString stem = extension.isEmpty() || !copyName.endsWith(u'.' + extension)
                             ? copyName
                             : copyName.left(copyName.size() - extension.size() - 1);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    for (qint64 n = 2;; ++n) {
        const QString candidate = stem + u' ' + QString::number(n) + suffix;
        if (!isTaken(candidate, folder))
            return candidate;
    }
}

bool isPackage(const QString &path)
{
    // The extensions of the common document packages and bundles.
    static const QStringList extensions = {
        QStringLiteral("app"),           QStringLiteral("bundle"),
        QStringLiteral("framework"),     QStringLiteral("plugin"),
        QStringLiteral("kext"),          QStringLiteral("pages"),
        QStringLiteral("numbers"),       QStringLiteral("key"),
        QStringLiteral("rtfd"),          QStringLiteral("xcodeproj"),
        QStringLiteral("xcworkspace"),   QStringLiteral("playground"),
        QStringLiteral("photoslibrary"), QStringLiteral("band"),
        QStringLiteral("logicx"),        QStringLiteral("fcpbundle"),
        QStringLiteral("sparsebundle"),  QStringLiteral("scptd"),
    };
    const QFileInfo info(path);
    return info.isDir() && extensions.contains(info.suffix(), Qt::CaseInsensitive);
}

bool keepsExtension(const QString &path, bool isFolder)
{
    return !isFolder || isPackage(path);
}

} // namespace RestoreName

// ---- file operations ----

Expected<void, FileError> FileOperations::copy(const QString &source, const QString &target)
{
    struct stat st;
    if (::lstat(native(target).constData(), &st) == 0)
        return copyError(source, EEXIST);
    // A folder copied into itself would never end.
    const QString realSource = resolvedAsFarAsExists(QDir::cleanPath(source));
    const QString realTarget = resolvedAsFarAsExists(folderOf(QDir::cleanPath(target)));
    if (::lstat(native(source).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (realTarget == realSource || realTarget.startsWith(joined(realSource, {}))))
        return copyError(source, EINVAL);

    bool made = false;
    auto result = copyTree(source, target, made);
    if (!result && made)
        remove(target);
    return result;
}

Expected<void, FileError> FileOperations::copyTree(const QString &source, const QString &target,
                                                   bool &made)
{
    struct stat st;
    if (::lstat(native(source).constData(), &st) != 0)
        return copyError(source, errno);
    const FileTimes times = timesOf(st);

    if (S_ISLNK(st.st_mode)) {
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
        const ssize_t length = ::readlink(native(source).constData(), link.data(), link.size());
        if (length < 0)
            return copyError(source, errno);
        link.truncate(length);
        if (::symlink(link.constData(), native(target).constData()) != 0)
            return copyError(source, errno);
        made = true;
        // A link's own time is kept where the file system allows it; nothing hangs on it.
        ::utimensat(AT_FDCWD, native(target).constData(), times.times, AT_SYMLINK_NOFOLLOW);
        return {};
    }

    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(native(target).constData(), 0700) != 0)
            return copyError(source, errno);
        made = true;
        DIR *folder = ::opendir(native(source).constData());
        if (!folder)
            return copyError(source, errno);
        QStringList names;
        errno = 0;
        while (const dirent *entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QFile::decodeName(entry->d_name));
            errno = 0;
        }
        const int listError = errno;
        ::closedir(folder);
        if (listError != 0)
            return copyError(source, listError);
        for (const QString &name : std::as_const(names)) {
            bool inner = false;
            if (auto result = copyTree(joined(source, name), joined(target, name), inner); !result)
                return result;
        }
        // Permissions and times last: a read-only folder must still take its entries, and
        // every entry made inside changes the folder's time.
        if (::chmod(native(target).constData(), st.st_mode & 07777) != 0)
            return copyError(source, errno);
        if (::utimensat(AT_FDCWD, native(target).constData(), times.times, 0) != 0)
            return copyError(source, errno);
        return {};
    }

    if (S_ISREG(st.st_mode)) {
        FileDescriptor from(::open(native(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0)
            return copyError(source, errno);
        FileDescriptor to(::open(native(target).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (to.get() < 0)
            return copyError(source, errno);
        made = true;
        if (auto copied = copyContents(from.get(), to.get(), source); !copied)
            return copied;
        // Set-user/group-ID bits do not travel to a copy that someone else may own.
        if (::fchmod(to.get(), st.st_mode & 01777) != 0)
            return copyError(source, errno);
        if (::futimens(to.get(), times.times) != 0)
            return copyError(source, errno);
        if (to.close() != 0)
            return copyError(source, errno);
        return {};
    }

    return copyError(source, ENOTSUP);
}

Expected<void, FileError> FileOperations::copyContents(int from, int to, const QString &source)
{
    bool plainCopy = false;
    while (!plainCopy) {
        const ssize_t copied =
            ::copy_file_range(from, nullptr, to, nullptr, std::size_t(1) << 30, 0);
        if (copied == 0)
            break;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Not every pair of file systems can copy in the kernel; fall back to reading.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF)
            plainCopy = true;
        else
            return copyError(source, errno);
    }
    if (plainCopy) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (true) {
            const ssize_t got = ::read(from, buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return copyError(source, errno);
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(to, buffer.constData() + done, got - done);
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return copyError(source, errno);
                }
                done += put;
            }
        }
    }

    return {};
}

Expected<void, FileError> FileOperations::move(const QString &source, const QString &target)
{
    const auto failure = [&](int error) {
        return FileError{QStringLiteral("Couldn't move “%1” to “%2”: %3")
                             .arg(source, target, systemError(error))};
    };
    if (::renameat2(AT_FDCWD, native(source).constData(), AT_FDCWD, native(target).constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system cannot refuse to replace by itself.
        struct stat st;
        if (::lstat(native(target).constData(), &st) == 0)
            return failure(EEXIST);
        if (::rename(native(source).constData(), native(target).constData()) == 0)
            return {};
        error = errno;
    }
    if (error != EXDEV)
        return failure(error);
    if (auto copied = copy(source, target); !copied)
        return copied;
    if (!remove(source))
        return failure(errno ? errno : EIO);
    return {};
}

bool FileOperations::remove(const QString &path)
{
    const QByteArray name = native(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0;
    // A read-only folder must open up before its entries can go.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IRWXU);
    if (DIR *folder = ::opendir(name.constData())) {
        QStringList names;
        while (const dirent *entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(folder);
        for (const QString &entry : std::as_const(names))
            remove(joined(path, entry));
    }
    return ::rmdir(name.constData()) == 0;
}

// ---- the restorer ----

Restorer::Restorer(QStringList readOnlyRoots, std::shared_ptr<Trasher> trasher,
                   std::function<QDateTime()> now, std::shared_ptr<FileOperations> files)
    : m_readOnlyRoots(std::move(readOnlyRoots))
    , m_trasher(std::move(trasher))
    , m_now(std::move(now))
    , m_files(files ? std::move(files) : std::make_shared<FileOperations>())
{}

QString Restorer::canonicalPath(const QString &path)
{
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (clean == u'/')
        return clean;
    QString result = joined(resolvedAsFarAsExists(folderOf(clean)), lastComponent(clean));
    if (result.startsWith(u"/private/var/") || result.startsWith(u"/private/tmp/"))
        result = result.mid(8);
    return result;
}

bool Restorer::isReadOnly(const QString &path) const
{
    const QString p = canonicalPath(path);
    const auto inside = [&p](const QString &root) {
        return p == root || p.startsWith(root.endsWith(u'/') ? root : root + u'/');
    };
    for (const QString &root : m_readOnlyRoots) {
        if (inside(canonicalPath(root)))
            return true;
        // A root that is itself a link protects the folder it leads to as well.
        if (char *real = ::realpath(native(root).constData(), nullptr)) {
            const QString resolved = QFile::decodeName(real);
            std::free(real);
            if (inside(resolved))
                return true;
        }
    }
    if (p.startsWith(u"/Volumes/.timemachine/") || p.contains(u"/Backups.backupdb/"))
        return true;
    // A folder not made yet would be on the volume of its nearest existing ancestor.
    QString folder = folderOf(p);
    while (folder != u'/' && !existsFollowing(folder))
        folder = folderOf(folder);
    const std::optional<VolumeInfo> volume = Locator::volume(folder);
    return volume && volume->isReadOnly;
}

Expected<void, RestoreError> Restorer::checkSource(const QString &source,
                                                   const QString &current) const
{
    if (!existsFollowing(source))
        return RestoreError::sourceMissing(source);
    if (canonicalPath(source) == canonicalPath(current))
        return RestoreError::sameItem();
    return {};
}

void Restorer::stripACLs(const QString &path)
{
    // Linux's chmod knows no ACLs; setfacl removes them. -P keeps it off symbolic links, so
    // it never reaches past the copy.
    QProcess tool;
    tool.setProgram(QStringLiteral("/usr/bin/setfacl"));
    tool.setArguments({QStringLiteral("-P"), QStringLiteral("-R"), QStringLiteral("-b"),
                       QStringLiteral("--"), path});
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (tool.waitForStarted(-1))
        tool.waitForFinished(-1);
}

Expected<RestoreRecord, RestoreFailure> Restorer::restoreCopy(const QString &source,
                                                              const QString &current,
                                                              const QDateTime &versionDate) const
{
    const QString from = QDir::cleanPath(source);
    const QString place = QDir::cleanPath(current);
    if (auto checked = checkSource(from, place); !checked)
        return RestoreFailure(checked.error());

    const QString folder = folderOf(place);
    struct stat st;
    const bool isFolder = ::lstat(native(from).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool keeps = RestoreName::keepsExtension(from, isFolder);
    const QString itemName = lastComponent(place);
    const QString stamp = RestoreName::stamp(versionDate, m_now(), QTimeZone::systemTimeZone());
    const QString copyName = RestoreName::copyName(itemName, stamp, keeps);
    const QString name =
        RestoreName::uniqueName(copyName, folder, RestoreName::copyExtension(itemName, keeps));
    const QString target = joined(folder, name);
    if (isReadOnly(target))
        return RestoreFailure(RestoreError::intoReadOnly(target));

    if (auto copied = m_files->copy(from, target); !copied)
        return RestoreFailure(copied.error());
    stripACLs(target);
    return RestoreRecord{
        QUuid::createUuid(), RestoreRecord::Kind::copy, target, std::nullopt, place, versionDate};
}

Expected<RestoreRecord, RestoreFailure>
Restorer::replace(const QString &source, const QString &current, const QDateTime &versionDate) const
{
    const QString from = QDir::cleanPath(source);
    const QString place = QDir::cleanPath(current);
    if (auto checked = checkSource(from, place); !checked)
        return RestoreFailure(checked.error());

    // Hidden beside the item, so the final move is a rename within one folder.
    const QString temporary =
        joined(folderOf(place), QStringLiteral(".yestercopy-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
                                    u'-' + lastComponent(place));
    if (isReadOnly(temporary))
        return RestoreFailure(RestoreError::intoReadOnly(temporary));
    if (isReadOnly(place))
        return RestoreFailure(RestoreError::intoReadOnly(place));

    if (auto copied = m_files->copy(from, temporary); !copied)
        return RestoreFailure(copied.error());
    stripACLs(temporary);

    std::optional<QString> trashed;
    if (existsHere(place)) {
        auto moved = m_trasher->trash(place);
        if (!moved) {
            m_files->remove(temporary);
            return RestoreFailure(moved.error());
        }
        trashed = moved.value();
    }

    if (auto moved = m_files->move(temporary, place); !moved) {
        if (trashed && m_files->move(*trashed, place))
            forgetTrashInfo(*trashed);
        m_files->remove(temporary);
        return RestoreFailure(moved.error());
    }
    return RestoreRecord{QUuid::createUuid(), RestoreRecord::Kind::replace, place, trashed, place,
                         versionDate};
}

Expected<void, RestoreFailure> Restorer::undo(const RestoreRecord &record) const
{
    // A symbolic link counts as present even when it points nowhere: the Trash takes it all
    // the same, and it may well be what the user had.
    if (!existsHere(record.restored))
        return RestoreFailure(RestoreError::restoredMissing(record.restored));
    if (isReadOnly(record.restored))
        return RestoreFailure(RestoreError::intoReadOnly(record.restored));

    if (record.kind == RestoreRecord::Kind::copy) {
        if (auto moved = m_trasher->trash(record.restored); !moved)
            return RestoreFailure(moved.error());
        return {};
    }

    if (record.trashedOriginal && !existsHere(*record.trashedOriginal))
        return RestoreFailure(RestoreError::originalNotInTrash(*record.trashedOriginal));
    if (auto moved = m_trasher->trash(record.restored); !moved)
        return RestoreFailure(moved.error());
    if (!record.trashedOriginal)
        return {};
    if (existsHere(record.original))
        return RestoreFailure(RestoreError::placeTaken(record.original));
    if (auto moved = m_files->move(*record.trashedOriginal, record.original); !moved)
        return RestoreFailure(moved.error());
    forgetTrashInfo(*record.trashedOriginal);
    return {};
}
