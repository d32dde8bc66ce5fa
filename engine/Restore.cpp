#include "Restore.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "Locator.h"
#include "NativePath.h"
#include "RunningRestores.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace FileKit;

namespace {

const QString productName = QStringLiteral("Yestercopy");

/// Something is at `path`, following links.
bool existsFollowing(const QString &path)
{
    struct stat st;
    return ::stat(NativePath::encode(path).constData(), &st) == 0;
}

/// A path extension as the file manager reads one: the text after the name's last ".".
QString pathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

/// `path` without the "/private" that leads to "/var/" and "/tmp/" on some systems. Only these
/// two: the read-only rules compare such paths with the roots as the user's folders name them.
QString withoutPrivateVarOrTmp(const QString &path)
{
    return path.startsWith(u"/private/var/") || path.startsWith(u"/private/tmp/") ? path.mid(8)
                                                                                  : path;
}

/// The hidden name of a restore's temporary copy: ".yestercopy-", part of a new UUID, "-" and
/// as much of the item's name as the file system's name limit leaves room for.
QByteArray temporaryName(const QByteArray &itemName)
{
    const QByteArray prefix =
        ".yestercopy-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLatin1() +
        '-';
    return prefix + NativePath::wholeCharacters(itemName, NAME_MAX - prefix.size()).toByteArray();
}

FileError syncError(const QString &path, int error)
{
    return {QStringLiteral("Couldn't write “%1” to the disk: %2")
                .arg(NativePath::inSentence(path), systemError(error))};
}

/// `failure` with where the user's item is now: in the Trash, at `trashed`.
FileError withTrashedItem(const FileError &failure, const QString &place, const QString &trashed)
{
    return failure.followedBy(QStringLiteral("The current “%1” is in the Trash, as “%2”.")
                                  .arg(NativePath::inSentence(lastComponent(place)),
                                       NativePath::inSentence(lastComponent(trashed))));
}

// Names cut to this many characters leave room for the rest of a two-line message.
constexpr qsizetype nameLimit = 40;

/// `failure` once the hidden copy `temporary` of the user's `item` is removed, or else with
/// that said, briefly: its record stays, and the next launch removes it.
FileError withTemporaryRemoved(FileOperations &files, const EntryRef &temporary,
                               const FileError &failure, const QString &item)
{
    if (files.remove(temporary))
        return failure;
    return failure.followedBy(
        QStringLiteral("The hidden copy of “%1” couldn't be removed; the next launch will.")
            .arg(NativePath::inSentence(NativePath::cutInMiddle(lastComponent(item), nameLimit))));
}

/// Why a restore did not start: its record, which lets a later launch finish or undo what
/// a run cut off leaves, could not be made in `folder`.
FileError recordError(const QString &folder, int error)
{
    return {QStringLiteral("The restore didn't start: it couldn't be noted in “%1”: %2")
                .arg(NativePath::inSentence(folder), systemError(error))};
}

FileError folderError(const QString &path, int error)
{
    return {QStringLiteral("Couldn't open the folder “%1”: %2")
                .arg(NativePath::inSentence(folderOf(absoluteClean(path))), systemError(error))};
}

} // namespace

// ---- errors and records ----

QString RestoreError::description() const
{
    const QString where = NativePath::inSentence(path);
    switch (kind) {
    case Kind::intoReadOnly:
        return QStringLiteral("%1 never writes into a backup or snapshot (%2).")
            .arg(productName, where);
    case Kind::sourceMissing:
        return QStringLiteral(
                   "The earlier copy isn't there any more (%1). Is the backup disk still "
                   "connected?")
            .arg(where);
    case Kind::originalNotInTrash:
        return QStringLiteral(
                   "The original isn't in the Trash any more (%1), so it can't be put back.")
            .arg(where);
    case Kind::restoredMissing:
        return QStringLiteral("The restored item has been moved or deleted (%1).").arg(where);
    case Kind::placeTaken:
        return QStringLiteral("Something else is now at %1; move it first.").arg(where);
    case Kind::sameItem:
        return QStringLiteral("That's the file itself, not an earlier copy.");
    }
    return {};
}

QString RestoreFailure::description() const
{
    if (const FileError *error = fileError())
        return error->text;
    return std::get<RestoreError>(m_error).description();
}

QString RestoreRecord::kindText(Kind kind)
{
    return kind == Kind::copy ? QStringLiteral("copy") : QStringLiteral("replace");
}

QString RestoreRecord::title() const
{
    const QString name = NativePath::inSentence(lastComponent(original));
    return kind == Kind::replace ? QStringLiteral("Replace “%1”").arg(name)
                                 : QStringLiteral("Restore a Copy of “%1”").arg(name);
}

size_t qHash(const RestoreRecord &record, size_t seed) noexcept
{
    const TrashedIdentity identity = record.trashedIdentity.value_or(TrashedIdentity());
    return qHashMulti(seed, record.id, int(record.kind), record.restored,
                      record.trashedOriginal.has_value(),
                      record.trashedOriginal.value_or(QString()), record.original,
                      record.versionDate, record.trashedIdentity.has_value(), identity.device,
                      identity.inode, identity.trashInfoPath);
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

bool isTaken(const QString &name, int folder)
{
    return EntryRef{folder, NativePath::encode(name), {}}.isPresent();
}

Expected<QString, FileError> uniqueName(const QString &copyName, const QString &extension,
                                        int folder, const NameClaim &claim)
{
    const QString stem = extension.isEmpty() || !copyName.endsWith(u'.' + extension)
                             ? copyName
                             : copyName.left(copyName.size() - extension.size() - 1);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    QString candidate = copyName;
    for (qint64 n = 2;; ++n) {
        if (!isTaken(candidate, folder)) {
            const Expected<bool, FileError> claimed = claim(candidate);
            if (!claimed)
                return claimed.error();
            if (claimed.value())
                return candidate;
        }
        candidate = stem + u' ' + QString::number(n) + suffix;
    }
}

NameClaim movingInto(FileOperations &files, const EntryRef &temporary)
{
    return [&files, temporary](const QString &name) -> Expected<bool, FileError> {
        const EntryRef target{temporary.folder, NativePath::encode(name),
                              joined(folderOf(temporary.path), name)};
        // A failure names the copy as the user will look for it, not its hidden name.
        if (auto moved = files.move(temporary, target, target.path); !moved) {
            // Taken by someone else between the look and the move.
            if (isTaken(name, temporary.folder))
                return false;
            return moved.error();
        }
        return true;
    };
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
    struct stat st;
    return ::stat(NativePath::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           extensions.contains(pathExtension(lastComponent(path)), Qt::CaseInsensitive);
}

bool keepsExtension(const QString &path, bool isFolder)
{
    return !isFolder || isPackage(path);
}

} // namespace RestoreName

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
    const QString clean = absoluteClean(path);
    if (clean == u'/')
        return clean;
    return withoutPrivateVarOrTmp(
        joined(resolvedAsFarAsExists(folderOf(clean)), lastComponent(clean)));
}

namespace {

/// The read-only rules that a canonical path alone decides: inside one of `roots`, below Time
/// Machine's mounts, or in a backup.
bool isReadOnlyByPath(const QString &p, const QStringList &roots)
{
    const auto inside = [&p](const QString &root) {
        return p == root || p.startsWith(root.endsWith(u'/') ? root : root + u'/');
    };
    for (const QString &root : roots) {
        if (inside(Restorer::canonicalPath(root)))
            return true;
        // A root that is itself a link protects the folder it leads to as well.
        if (const QString real = NativePath::realPath(root); !real.isEmpty() && inside(real))
            return true;
    }
    return p.startsWith(u"/Volumes/.timemachine/") || p.contains(u"/Backups.backupdb/");
}

bool isOnReadOnlyVolume(const QString &folder)
{
    const std::optional<VolumeInfo> volume = Locator::volume(folder);
    return volume && volume->isReadOnly;
}

/// The item at the record's place in the Trash is the one its replace put there: the same
/// file, and the same Trash entry.
bool isStillInTrash(const RestoreRecord &record)
{
    struct stat st;
    if (::lstat(NativePath::encode(*record.trashedOriginal).constData(), &st) != 0)
        return false;
    if (!record.trashedIdentity)
        return true;
    const TrashedIdentity &identity = *record.trashedIdentity;
    if (st.st_dev != identity.device || st.st_ino != identity.inode)
        return false;
    return identity.trashInfoPath.isEmpty() ||
           SystemTrash::trashInfoPath(*record.trashedOriginal) == identity.trashInfoPath;
}

} // namespace

bool Restorer::isReadOnly(const QString &path) const
{
    const QString p = canonicalPath(path);
    if (isReadOnlyByPath(p, m_readOnlyRoots))
        return true;
    // A folder not made yet would be on the volume of its nearest existing ancestor.
    QString folder = folderOf(p);
    while (folder != u'/' && !existsFollowing(folder))
        folder = folderOf(folder);
    return isOnReadOnlyVolume(folder);
}

bool Restorer::isReadOnly(const OpenedEntry &at, const QByteArray &name) const
{
    // The folder as it was opened, wherever its path leads now.
    const QString folder = withoutPrivateVarOrTmp(at.folderPath());
    if (isReadOnlyByPath(joined(folder, NativePath::decode(name)), m_readOnlyRoots))
        return true;
    struct statvfs volume;
    if (::fstatvfs(at.entry().folder, &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return true;
    return isOnReadOnlyVolume(folder);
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

Expected<std::pair<QString, std::optional<TrashedIdentity>>, FileError>
Restorer::trash(const OpenedEntry &at, const QByteArray &holder) const
{
    const EntryRef entry = at.entry();
    auto moved = m_trasher->trashEntry(entry.folder, holder.isEmpty() ? entry.name : holder,
                                       entry.name, entry.path);
    if (!moved)
        return moved.error();
    std::optional<TrashedIdentity> identity;
    struct stat st;
    if (::lstat(NativePath::encode(moved.value()).constData(), &st) == 0)
        identity = TrashedIdentity{st.st_dev, st.st_ino, SystemTrash::trashInfoPath(moved.value())};
    return std::pair(moved.value(), identity);
}

std::optional<RestoreFailure> Restorer::checkOpened(const QString &from, const QString &place,
                                                    const OpenedEntry &here,
                                                    const OpenedEntry &version) const
{
    if (auto checked = checkSource(from, place); !checked)
        return RestoreFailure(checked.error());
    if (!here.isOpen())
        return RestoreFailure(folderError(place, here.error()));
    if (!version.isOpen())
        return RestoreFailure(readError(from, version.error()));
    return std::nullopt;
}

Expected<RestoreRecord, RestoreFailure> Restorer::restoreCopy(const QString &source,
                                                              const QString &current,
                                                              const QDateTime &versionDate) const
{
    const QString from = absoluteClean(source);
    const QString place = absoluteClean(current);
    const OpenedEntry here(place);
    const OpenedEntry version(from);
    if (auto failure = checkOpened(from, place, here, version))
        return *failure;

    struct stat st;
    const bool isFolder =
        ::lstat(NativePath::encode(from).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool keeps = RestoreName::keepsExtension(from, isFolder);
    const QString itemName = lastComponent(place);
    const QString stamp = RestoreName::stamp(versionDate, m_now(), QTimeZone::systemTimeZone());
    const QString copyName = RestoreName::copyName(itemName, stamp, keeps);
    const QString extension = RestoreName::copyExtension(itemName, keeps);
    if (isReadOnly(here, NativePath::encode(copyName)))
        return RestoreFailure(RestoreError::intoReadOnly(joined(folderOf(place), copyName)));
    if (RunningRestores::isStopping())
        return RestoreFailure(FileError{systemError(ECANCELED)});

    // Hidden until it is whole: a restore cut off leaves nothing under the copy's name.
    const EntryRef temporary = here.sibling(temporaryName(NativePath::encode(copyName)));
    const RunningRestores::Entry running(temporary);
    if (const int error = running.error())
        return RestoreFailure(recordError(RunningRestores::recordFolder(), error));
    if (auto copied = m_files->copy(version.entry(), temporary, joined(folderOf(place), copyName),
                                    RunningRestores::isStopping);
        !copied)
        return RestoreFailure(copied.error());
    const Expected<QString, FileError> name = RestoreName::uniqueName(
        copyName, extension, temporary.folder, RestoreName::movingInto(*m_files, temporary));
    if (!name)
        return RestoreFailure(withTemporaryRemoved(*m_files, temporary, name.error(), copyName));
    const EntryRef target = here.sibling(NativePath::encode(name.value()));
    // The new name, too, is on the disk before the restore counts as done.
    if (const int error = m_files->sync(target.folder)) {
        const FileError failure = syncError(target.path, error);
        // Under its own name, it is no longer the next launch's to remove.
        if (m_files->remove(target))
            return RestoreFailure(failure);
        return RestoreFailure(failure.followedBy(
            QStringLiteral("The copy “%1” couldn't be removed.")
                .arg(NativePath::inSentence(NativePath::cutInMiddle(name.value(), nameLimit)))));
    }
    return RestoreRecord{QUuid::createUuid(),
                         RestoreRecord::Kind::copy,
                         target.path,
                         std::nullopt,
                         place,
                         versionDate,
                         std::nullopt};
}

Expected<RestoreRecord, RestoreFailure>
Restorer::replace(const QString &source, const QString &current, const QDateTime &versionDate) const
{
    const QString from = absoluteClean(source);
    const QString place = absoluteClean(current);
    const OpenedEntry here(place);
    const OpenedEntry version(from);
    if (auto failure = checkOpened(from, place, here, version))
        return *failure;

    // Hidden beside the item, so the final move is a rename within one folder.
    const EntryRef item = here.entry();
    const EntryRef temporary = here.sibling(temporaryName(item.name));
    if (isReadOnly(here, temporary.name))
        return RestoreFailure(RestoreError::intoReadOnly(temporary.path));
    if (isReadOnly(here, item.name))
        return RestoreFailure(RestoreError::intoReadOnly(place));

    if (RunningRestores::isStopping())
        return RestoreFailure(FileError{systemError(ECANCELED)});
    RunningRestores::Entry running(temporary);
    if (const int error = running.error())
        return RestoreFailure(recordError(RunningRestores::recordFolder(), error));
    if (auto copied = m_files->copy(version.entry(), temporary, place, RunningRestores::isStopping);
        !copied)
        return RestoreFailure(copied.error());

    std::optional<std::pair<QString, std::optional<TrashedIdentity>>> trashed;
    bool inPlace = false;
    if (here.holds(item.name)) {
        // Noted first: once the two are swapped, the hidden name holds the current item, which
        // a launch after a kill moves to the Trash, finishing the replace, instead of removing it.
        if (const int error = running.noteCopied(item))
            return RestoreFailure(withTemporaryRemoved(
                *m_files, temporary, syncError(RunningRestores::recordFolder(), error), place));
        if (m_files->exchange(temporary, item) == 0) {
            // The version is in place in one step; the current item goes to the Trash from
            // its hidden name, as itself.
            inPlace = true;
            auto moved = trash(here, temporary.name);
            if (!moved) {
                if (m_files->exchange(temporary, item) == 0)
                    return RestoreFailure(
                        withTemporaryRemoved(*m_files, temporary, moved.error(), place));
                return RestoreFailure(moved.error().followedBy(
                    QStringLiteral("The current “%1” is beside it, as “%2”.")
                        .arg(NativePath::inSentence(lastComponent(place)),
                             NativePath::inSentence(lastComponent(temporary.path)))));
            }
            trashed = moved.value();
        } else {
            // The file system cannot swap them: the current item goes to the Trash first, and
            // a launch after a kill in between moves the whole copy into the empty place.
            if (const int error = running.noteTrashing())
                return RestoreFailure(withTemporaryRemoved(
                    *m_files, temporary, syncError(RunningRestores::recordFolder(), error), place));
            auto moved = trash(here);
            if (!moved)
                return RestoreFailure(
                    withTemporaryRemoved(*m_files, temporary, moved.error(), place));
            trashed = moved.value();
        }
    }

    if (!inPlace) {
        if (auto moved = m_files->move(temporary, item, place); !moved) {
            FileError failure = moved.error();
            if (trashed) {
                const OpenedEntry inTrash(trashed->first);
                if (inTrash.isOpen() && m_files->move(inTrash.entry(), item)) {
                    SystemTrash::forgetTrashInfo(trashed->first);
                    if (const int error = m_files->sync(item.folder))
                        failure = failure.followedBy(syncError(place, error).text);
                } else {
                    failure = withTrashedItem(failure, place, trashed->first);
                }
            }
            return RestoreFailure(withTemporaryRemoved(*m_files, temporary, failure, place));
        }
    }
    // The rename itself, too, is on the disk before the restore counts as done.
    if (const int error = m_files->sync(item.folder)) {
        const FileError failure = syncError(place, error);
        return RestoreFailure(trashed ? withTrashedItem(failure, place, trashed->first) : failure);
    }
    RestoreRecord record{
        QUuid::createUuid(), RestoreRecord::Kind::replace, place, std::nullopt, place, versionDate,
        std::nullopt};
    if (trashed) {
        record.trashedOriginal = trashed->first;
        record.trashedIdentity = trashed->second;
    }
    return record;
}

Expected<void, RestoreFailure> Restorer::undo(const RestoreRecord &record) const
{
    const OpenedEntry here(record.restored);
    // A symbolic link counts as present even when it points nowhere: the Trash takes it all
    // the same, and it may well be what the user had.
    if (!here.holds(here.entry().name))
        return RestoreFailure(RestoreError::restoredMissing(record.restored));
    if (isReadOnly(here, here.entry().name))
        return RestoreFailure(RestoreError::intoReadOnly(record.restored));

    if (record.kind == RestoreRecord::Kind::copy) {
        if (auto moved = trash(here); !moved)
            return RestoreFailure(moved.error());
        return {};
    }

    if (record.trashedOriginal && !isStillInTrash(record))
        return RestoreFailure(RestoreError::originalNotInTrash(*record.trashedOriginal));
    if (auto moved = trash(here); !moved)
        return RestoreFailure(moved.error());
    if (!record.trashedOriginal)
        return {};
    // The place is the restored item's, in the folder already open.
    std::optional<OpenedEntry> elsewhere;
    if (absoluteClean(record.original) != absoluteClean(record.restored))
        elsewhere.emplace(record.original);
    const OpenedEntry &original = elsewhere ? *elsewhere : here;
    if (!original.isOpen())
        return RestoreFailure(folderError(record.original, original.error()));
    if (original.holds(original.entry().name))
        return RestoreFailure(RestoreError::placeTaken(record.original));
    const OpenedEntry inTrash(*record.trashedOriginal);
    if (!inTrash.isOpen())
        return RestoreFailure(RestoreError::originalNotInTrash(*record.trashedOriginal));
    if (auto moved = m_files->move(inTrash.entry(), original.entry()); !moved)
        return RestoreFailure(moved.error());
    SystemTrash::forgetTrashInfo(*record.trashedOriginal);
    if (const int error = m_files->sync(original.entry().folder))
        return RestoreFailure(syncError(record.original, error));
    return {};
}
