#include "SimSystem.h"

#include "MountTable.h"
#include "SystemRoot.h"
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString stateFileName = QStringLiteral(".tmstate");

// The absolute `path` with its links resolved when it exists, so that it compares with the
// table's mount points.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QString SimSystem::findRoot(const QString &invokedAs)
{
    const QString fromEnvironment = SystemRoot::root();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Run by a path, the tool's link sits at its usual place inside the root.
    if (!invokedAs.contains(u'/'))
        return {};
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(invokedAs));
    for (const QString &place : SystemRoot::toolPaths()) {
        // A link at the real system's own place means there is no simulated root.
        if (path.endsWith(place) && path.size() > place.size())
            return path.left(path.size() - place.size());
    }
    return {};
}

SimSystem::SimSystem(const QString &root)
    : m_root(resolved(QDir::current().absoluteFilePath(root)))
{
    // The platform reads the table of the root that the environment names.
    qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(m_root));
    for (const Volumes::Mount &mount : Volumes::simulatedVolumes())
        m_volumes.append({mount.mountPoint, mount.label, mount.fileSystem});
    readState();
}

void SimSystem::readState()
{
    // "key: value" lines; a missing file is the plain set-up state.
    const QString path = m_root + u'/' + stateFileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(u':');
        if (trimmed.startsWith(u'#') || colon < 0)
            continue;
        const QString key = trimmed.left(colon).trimmed();
        const QString value = trimmed.mid(colon + 1).trimmed();
        if (key == u"state") {
            if (value == u"ready")
                m_state = State::ready;
            else if (value == u"not-set-up")
                m_state = State::notSetUp;
            else if (value == u"disconnected")
                m_state = State::disconnected;
            else if (value == u"denied")
                m_state = State::denied;
            else
                m_stateError = QStringLiteral("unknown state \"%1\" in %2").arg(value, path);
        } else if (key == u"kind" && !value.isEmpty()) {
            m_kind = value;
        }
    }
}

std::optional<SimSystem::Volume> SimSystem::volumeOf(const QString &path) const
{
    // A path outside the root is read as seen from inside the simulated system.
    const QString given = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString absolute = resolved(given);
    if (!MountTable::covers(m_root, absolute))
        absolute = resolved(m_root + given);
    std::optional<Volume> best;
    for (const Volume &volume : m_volumes) {
        if (MountTable::covers(volume.mountPoint, absolute) &&
            (!best || volume.mountPoint.size() > best->mountPoint.size()))
            best = volume;
    }
    return best;
}

QString SimSystem::snapshotFolder(const Volume &volume) const
{
    return m_root + QStringLiteral("/.snapshots/") + volume.name;
}

QList<SimSystem::Destination> SimSystem::destinations() const
{
    QList<Destination> destinations;
    for (const Volume &volume : m_volumes) {
        const QDir database(volume.mountPoint + QStringLiteral("/Backups.backupdb"));
        if (!QFileInfo(database.path()).isDir())
            continue;
        // The first machine folder stands for this computer's.
        const QStringList machines =
            database.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        destinations.append({volume.name, volume.mountPoint,
                             machines.isEmpty() ? QString() : database.filePath(machines.first())});
    }
    return destinations;
}
