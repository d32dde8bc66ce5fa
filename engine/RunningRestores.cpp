#include "RunningRestores.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"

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
/// the temporary's name there.
struct Record
{
    QByteArray folder;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray name;
};

QByteArray format(const Record &record)
{
    return "folder " + record.folder.toHex() + "\ndevice " + QByteArray::number(record.device) +
           "\ninode " + QByteArray::number(record.inode) + "\nname " + record.name.toHex() + '\n';
}

std::optional<Record> parse(const QByteArray &text)
{
    Record record;
    int fields = 0;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        bool ok = true;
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
    if (fields != 4 || !record.folder.startsWith('/') || !record.name.startsWith(temporaryPrefix) ||
        record.name.contains('/') || record.name.size() <= temporaryPrefix.size())
        return std::nullopt;
    return record;
}

/// Removes the record's temporary, when its folder is still the one the record names.
void removeTemporary(const Record &record)
{
    const FileDescriptor folder(
        ::open(record.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || st.st_dev != record.device ||
        st.st_ino != record.inode)
        return;
    FileOperations files;
    if (files.remove({folder.get(), record.name,
                      joined(NativePath::decode(record.folder), NativePath::decode(record.name))}))
        ::fsync(folder.get());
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
{
    ++runningCount;
    const sigset_t quit = quitSignals();
    m_masked = ::pthread_sigmask(SIG_BLOCK, &quit, &m_savedMask) == 0;

    const QString folder = recordFolder();
    struct stat st;
    if (folder.isEmpty() || ::fstat(temporary.folder, &st) != 0)
        return;
    const QString temporaryFolder = pathOfFolder(temporary.folder);
    if (temporaryFolder.isEmpty())
        return;
    const QByteArray records = NativePath::encode(folder);
    // The records are this user's alone; the data folder may not exist yet on a new account.
    if (::mkdir(records.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(folderOf(absoluteClean(folder)));
        ::mkdir(records.constData(), 0700);
    }
    const QByteArray stem =
        records + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    const QByteArray part = stem + partSuffix.toByteArray();
    const int record =
        ::open(part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (record < 0)
        return;
    // Held as long as the restore runs: a sweep that gets the lock knows its run is gone.
    if (::flock(record, LOCK_EX) != 0 ||
        !writeAll(record, format({NativePath::encode(temporaryFolder), st.st_dev, st.st_ino,
                                  temporary.name})) ||
        ::fsync(record) != 0 ||
        ::rename(part.constData(), (stem + recordSuffix.toByteArray()).constData()) != 0) {
        ::unlink(part.constData());
        ::close(record);
        return;
    }
    // The record is on the disk before the temporary is made.
    if (const FileDescriptor folderFd(
            ::open(records.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folderFd.get() >= 0)
        ::fsync(folderFd.get());
    m_recordName = stem + recordSuffix.toByteArray();
    m_record = record;
}

RunningRestores::Entry::~Entry()
{
    if (m_record >= 0) {
        ::unlink(m_recordName.constData());
        ::close(m_record);
    }
    if (m_masked)
        ::pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
    --runningCount;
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

void RunningRestores::sweep(const QString &folder)
{
    const QByteArray records = NativePath::encode(folder);
    const FileDescriptor folderFd(
        ::open(records.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folderFd.get() < 0)
        return;
    for (const QByteArray &name : namesIn(folderFd.get()).value_or(QList<QByteArray>())) {
        const bool complete = name.endsWith(recordSuffix);
        if (!complete && !name.endsWith(partSuffix))
            continue;
        const FileDescriptor record(
            ::openat(folderFd.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // A record whose lock is held belongs to a restore that runs.
        if (record.get() < 0 || ::flock(record.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (complete) {
            QByteArray text(4096, '\0');
            const ssize_t length = ::read(record.get(), text.data(), size_t(text.size()));
            text.truncate(length < 0 ? 0 : length);
            if (const std::optional<Record> parsed = parse(text))
                removeTemporary(*parsed);
        }
        ::unlinkat(folderFd.get(), name.constData(), 0);
    }
}
