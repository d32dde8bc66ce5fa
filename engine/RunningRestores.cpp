#include "RunningRestores.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"
#include "Trash.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace FileKit;

namespace {

std::atomic<int> runningCount = 0;
std::atomic<bool> stopping = false;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

QMutex folderMutex;
QString folderPath;

constexpr QByteArrayView recordSuffix = ".restore";
// A record being written: its restore has made nothing yet.
constexpr QByteArrayView partSuffix = ".part";
constexpr QByteArrayView temporaryPrefix = ".yestercopy-";

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, signal);
    return set;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

/// What a record names: the folder the temporary is in, by its path and its identity, and
/// the temporary's name there; once the temporary is the whole copy of a replace, its
/// identity and the name of the place it is to take; and whether the current item is on its
/// way to the Trash.
struct Record
{
    QByteArray folder;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray name;
    /// Which item is the copy. An inode number freed may soon be given to a new item: the
    /// time the copy was made tells them apart, where the file system keeps it (else 0).
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 bornSeconds = 0;
        quint32 bornNanoseconds = 0;

        bool operator==(const Identity &) const = default;
    };
    struct Copied
    {
        Identity identity;
        QByteArray place;
    };
    std::optional<Copied> copied;
    bool trashing = false;
};

QByteArray format(const Record &record)
{
    return "folder " + record.folder.toHex() + "\ndevice " + QByteArray::number(record.device) +
           "\ninode " + QByteArray::number(record.inode) + "\nname " + record.name.toHex() + '\n';
}

/// A name of one entry, whole: a NUL byte would end it early, at a name of the user's.
bool isOneName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

std::optional<Record> parse(const QByteArray &text)
{
    Record record;
    int fields = 0;
    QList<QByteArray> lines = text.split('\n');
    // Notes are appended as the restore goes on: a line that a kill cut short never counts.
    lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray &key = words.first();
        bool ok = true;
        if (key == "trashing") {
            record.trashing = true;
            continue;
        }
        if (key == "copied") {
            if (words.size() != 6)
                return std::nullopt;
            Record::Copied copied;
            bool fieldsOk[4] = {};
            copied.identity = {words[1].toULongLong(&fieldsOk[0]),
                               words[2].toULongLong(&fieldsOk[1]),
                               words[3].toLongLong(&fieldsOk[2]), words[4].toUInt(&fieldsOk[3])};
            copied.place = QByteArray::fromHex(words[5]);
            if (!fieldsOk[0] || !fieldsOk[1] || !fieldsOk[2] || !fieldsOk[3] ||
                !isOneName(copied.place))
                return std::nullopt;
            record.copied = copied;
            continue;
        }
        if (words.size() != 2)
            continue;
        const QByteArray &value = words[1];
        if (key == "folder")
            record.folder = QByteArray::fromHex(value);
        else if (key == "device")
            record.device = value.toULongLong(&ok);
        else if (key == "inode")
            record.inode = value.toULongLong(&ok);
        else if (key == "name")
            record.name = QByteArray::fromHex(value);
        else
            continue;
        if (!ok)
            return std::nullopt;
        ++fields;
    }
    // Only a hidden temporary of ours, one name inside the folder, is ever removed.
    if (fields != 4 || !record.folder.startsWith('/') || record.folder.contains('\0') ||
        !record.name.startsWith(temporaryPrefix) || !isOneName(record.name) ||
        record.name.size() <= temporaryPrefix.size())
        return std::nullopt;
    return record;
}

/// The identity of the entry `name` of the open folder `folder`, a link itself.
std::optional<Record::Identity> identityOf(int folder, const QByteArray &name)
{
    struct statx st;
    if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    Record::Identity identity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, 0, 0};
    if (st.stx_mask & STATX_BTIME) {
        identity.bornSeconds = st.stx_btime.tv_sec;
        identity.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return identity;
}

/// What a sweep made of a record.
enum class Settled {
    done,  ///< nothing is left to do
    later, ///< its folder is not at hand (a drive not connected) or a step failed: kept
    moved, ///< its folder is no longer the one it names: what it left is out of reach
};

/// Settles what the record's restore left, when its folder is still the one the record names:
/// removes its own hidden copy, which no one has seen yet; a replace that had swapped the copy
/// into the place is finished: the current item goes to the Trash. Never removes anything
/// the user had or may have changed.
Settled settle(const Record &record)
{
    const FileDescriptor folder(
        ::open(record.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    // Missing, or another file system (a drive's bare mount point): the drive may come back.
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || st.st_dev != record.device)
        return Settled::later;
    if (st.st_ino != record.inode)
        return Settled::moved;
    const QString folderPath = NativePath::decode(record.folder);
    const EntryRef temporary{folder.get(), record.name,
                             joined(folderPath, NativePath::decode(record.name))};
    const std::optional<Record::Identity> held = identityOf(folder.get(), record.name);
    if (!held)
        return errno == ENOENT ? Settled::done : Settled::later;

    FileOperations files;
    bool done = false;
    if (!record.copied) {
        done = files.remove(temporary);
    } else {
        const EntryRef place{folder.get(), record.copied->place,
                             joined(folderPath, NativePath::decode(record.copied->place))};
        const bool taken = identityOf(folder.get(), place.name).has_value();
        if (*held == record.copied->identity) {
            // Not swapped: the whole copy is still the restorer's own. Where the current item
            // went to the Trash and the place is still empty, it takes the place, as the
            // replace would have.
            done = record.trashing && !taken ? bool(files.move(temporary, place))
                                             : files.remove(temporary);
        } else {
            // Swapped: the version at the place is the user's now, whatever became of it, and
            // the replace is finished: the current item goes to the Trash, under its own name.
            done =
                bool(SystemTrash().trashEntry(folder.get(), record.name, place.name, place.path));
            // Where there is no Trash, its own place is better than a hidden name.
            if (!done && !taken)
                done = bool(files.move(temporary, place));
        }
    }
    ::fsync(folder.get());
    return done ? Settled::done : Settled::later;
}

/// What the user is told of the hidden item `record` left in a folder that is no longer the one
/// it names.
QString movedNotice(const Record &record)
{
    return QStringLiteral("A restore that was cut off left a hidden item at “%1”, in a folder "
                          "moved or replaced since.")
        .arg(NativePath::inSentence(
            joined(NativePath::decode(record.folder), NativePath::decode(record.name))));
}

/// The records folder `folder`, open, or -1 (with why in `error`, when given) when it cannot be
/// opened or may not be trusted: records that others could have written are never written or
/// acted on.
FileDescriptor openRecords(const QString &folder, int *error = nullptr)
{
    FileDescriptor records(::open(NativePath::encode(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int why = records.get() < 0 ? errno : unsafeFolder(records.get());
    if (error)
        *error = why;
    return why == 0 ? std::move(records) : FileDescriptor(-1);
}

/// Makes the record `name` in the open folder `folder`, holding `text` and locked, and
/// visible under its name only once it is both, so that no sweep takes it for a record of a
/// run that is gone. Its open file, or the system's error number negated.
int publish(int folder, const QByteArray &name, const QByteArray &text)
{
    if (const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::flock(fd, LOCK_EX) == 0 && writeAll(fd, text) && ::fsync(fd) == 0 &&
            ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        ::close(fd);
    }
    // Where the file system has no unnamed files: a record being written is a ".part" file,
    // which a sweep may take away before it is locked; then another one is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray part = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                                partSuffix.toByteArray();
        const int fd = ::openat(folder, part.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -errno;
        struct stat st;
        const bool locked = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0;
        if (locked && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        if (locked && writeAll(fd, text) && ::fsync(fd) == 0 &&
            ::renameat(folder, part.constData(), folder, name.constData()) == 0)
            return fd;
        const int error = errno ? errno : EIO;
        ::unlinkat(folder, part.constData(), 0);
        ::close(fd);
        return -error;
    }
    return -EAGAIN;
}

} // namespace

void RunningRestores::setRecordFolder(const QString &folder)
{
    const QMutexLocker lock(&folderMutex);
    folderPath = folder;
}

QString RunningRestores::recordFolder()
{
    const QMutexLocker lock(&folderMutex);
    return folderPath;
}

RunningRestores::Entry::Entry(const EntryRef &temporary)
    : m_temporary(temporary)
{
    ++runningCount;
    const sigset_t quit = quitSignals();
    m_masked = ::pthread_sigmask(SIG_BLOCK, &quit, &m_savedMask) == 0;
    if (const QString folder = recordFolder(); !folder.isEmpty())
        m_error = makeRecord(folder);
}

int RunningRestores::Entry::makeRecord(const QString &folder)
{
    struct stat st;
    if (::fstat(m_temporary.folder, &st) != 0)
        return errno;
    const QString temporaryFolder = pathOfFolder(m_temporary.folder);
    if (temporaryFolder.isEmpty())
        return ENOENT;
    const QByteArray records = NativePath::encode(folder);
    // The records are this user's alone; the data folder may not exist yet on a new account.
    if (::mkdir(records.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(folderOf(absoluteClean(folder)));
        ::mkdir(records.constData(), 0700);
    }
    // A record in a folder that others may write in would not be trusted by the next launch.
    int error = 0;
    const FileDescriptor recordsFd = openRecords(folder, &error);
    if (recordsFd.get() < 0)
        return error;
    const QByteArray name =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + recordSuffix.toByteArray();
    // Held as long as the restore runs: a sweep that gets the lock knows its run is gone.
    const int record = publish(recordsFd.get(), name,
                               format({NativePath::encode(temporaryFolder),
                                       st.st_dev,
                                       st.st_ino,
                                       m_temporary.name,
                                       {},
                                       false}));
    if (record < 0)
        return -record;
    // The record is on the disk before the temporary is made.
    if (::fsync(recordsFd.get()) != 0) {
        error = errno;
        ::unlinkat(recordsFd.get(), name.constData(), 0);
        ::close(record);
        return error;
    }
    m_recordName = records + '/' + name;
    m_record = record;
    return 0;
}

RunningRestores::Entry::~Entry()
{
    if (m_record >= 0) {
        // A temporary that could not be removed keeps its record: the next launch removes it.
        if (!m_temporary.isPresent())
            ::unlink(m_recordName.constData());
        ::close(m_record);
    }
    if (m_masked)
        ::pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
    --runningCount;
}

int RunningRestores::Entry::note(const QByteArray &line)
{
    if (m_error)
        return m_error;
    if (m_record < 0)
        return 0;
    if (!writeAll(m_record, line) || ::fsync(m_record) != 0)
        return errno ? errno : EIO;
    return 0;
}

int RunningRestores::Entry::noteCopied(const EntryRef &place)
{
    const std::optional<Record::Identity> copy = identityOf(m_temporary.folder, m_temporary.name);
    if (!copy)
        return errno;
    return note("copied " + QByteArray::number(copy->device) + ' ' +
                QByteArray::number(copy->inode) + ' ' + QByteArray::number(copy->bornSeconds) +
                ' ' + QByteArray::number(copy->bornNanoseconds) + ' ' + place.name.toHex() + '\n');
}

int RunningRestores::Entry::noteTrashing()
{
    return note("trashing\n");
}

void RunningRestores::stop()
{
    stopping = true;
}

bool RunningRestores::isStopping()
{
    return stopping;
}

bool RunningRestores::waitUntilIdle(int milliseconds)
{
    constexpr int stepMs = 10;
    for (int waited = 0; runningCount > 0; waited += stepMs) {
        if (waited >= milliseconds)
            return false;
        const struct timespec step = {0, stepMs * 1'000'000L};
        ::nanosleep(&step, nullptr);
    }
    return true;
}

bool RunningRestores::finishOrStop(int graceMs, int boundMs)
{
    if (waitUntilIdle(graceMs))
        return true;
    stop();
    return waitUntilIdle(boundMs);
}

QList<RunningRestores::LeftBehind> RunningRestores::sweep(const QString &folder)
{
    const FileDescriptor folderFd = openRecords(folder);
    if (folderFd.get() < 0)
        return {};
    QList<LeftBehind> leftBehind;
    for (const QByteArray &name : namesIn(folderFd.get()).value_or(QList<QByteArray>())) {
        const bool complete = name.endsWith(recordSuffix);
        if (!complete && !name.endsWith(partSuffix))
            continue;
        // Never waiting on a FIFO or a device that bears a record's name.
        const FileDescriptor record(::openat(folderFd.get(), name.constData(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (record.get() < 0 || ::fstat(record.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // A record whose lock is held belongs to a restore that runs.
        if (::flock(record.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (complete) {
            QByteArray text;
            QByteArray chunk(64 * 1024, '\0');
            for (ssize_t length = 0;
                 text.size() < 1024 * 1024 &&
                 (length = ::read(record.get(), chunk.data(), size_t(chunk.size()))) > 0;)
                text.append(chunk.constData(), length);
            if (const std::optional<Record> parsed = parse(text)) {
                const Settled settled = settle(*parsed);
                if (settled == Settled::later)
                    continue; // kept for a later launch
                if (settled == Settled::moved) {
                    // Its record goes once the user is told where it is.
                    leftBehind.append({movedNotice(*parsed), name});
                    continue;
                }
            }
        }
        ::unlinkat(folderFd.get(), name.constData(), 0);
    }
    return leftBehind;
}

void RunningRestores::forget(const QString &folder, const QList<LeftBehind> &told)
{
    const FileDescriptor folderFd = openRecords(folder);
    if (folderFd.get() < 0)
        return;
    for (const LeftBehind &left : told) {
        if (isOneName(left.record) && left.record.endsWith(recordSuffix))
            ::unlinkat(folderFd.get(), left.record.constData(), 0);
    }
}
