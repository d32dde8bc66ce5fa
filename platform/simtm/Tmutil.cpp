/*
 * Answers the four tmutil verbs the simulation knows from a SimSystem that has already been read.
 * runTmutil first refuses every call when the state file cannot be used. It then dispatches on the
 * verb together with the exact argument count, and falls back to the usage text with usageStatus.
 * listbackups and machinedirectory share reachableMachineDirectories, which prints its own
 * refusal, so those callers only return 1. All output goes line by line through printLine and
 * printError.
 */
#include "Tools.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QString noDestinations = QStringLiteral("tmutil: No destinations configured.");
const QString noMachineDirectory = QStringLiteral("No machine directory found for host.");

QString field(const QString &key, const QString &value)
{
    // A negative field width left-aligns, so the key is padded on the right to 14 characters:
    // "Name" becomes "Name" plus ten spaces, then ": " and the value.
    return QStringLiteral("%1: %2").arg(key, -14).arg(value);
}

int destinationInfo(const SimSystem &system)
{
    const QList<SimSystem::Destination> destinations = system.destinations();
    // notSetUp refuses even when the table holds destinations; an empty destination list gets the
    // same message.
    if (system.state() == SimSystem::State::notSetUp || destinations.isEmpty()) {
        printError(noDestinations);
        return 1;
    }
    // A fixed namespace keeps each disk's identifier the same from run to run.
    static const QUuid idSpace(QStringLiteral("{6b1f6d0e-3c55-4d43-9a0f-2f4a3b1c7e21}"));
    for (const SimSystem::Destination &destination : destinations) {
        printLine(QString(52, u'='));
        printLine(field(QStringLiteral("Name"), destination.name));
        printLine(field(QStringLiteral("Kind"), system.kind()));
        // A disconnected destination is still listed, only without its mount point.
        if (system.state() != SimSystem::State::disconnected)
            printLine(field(QStringLiteral("Mount Point"), destination.mountPoint));
        // A version-5 UUID depends only on the namespace and the disk's name, so two disks with
        // the same name print the same ID.
        printLine(field(QStringLiteral("ID"), QUuid::createUuidV5(idSpace, destination.name)
                                                  .toString(QUuid::WithoutBraces)
                                                  .toUpper()));
    }
    return 0;
}

// The machine directories Time Machine can reach now; prints the tool's refusal when none.
std::optional<QStringList> reachableMachineDirectories(const SimSystem &system)
{
    // Checked before the machine directories, so a system that is not set up reports no
    // destinations rather than no machine directory.
    if (system.state() == SimSystem::State::notSetUp) {
        printError(noDestinations);
        return std::nullopt;
    }
    QStringList folders;
    // When disconnected, no folder is collected, so the answer is always noMachineDirectory.
    if (system.state() != SimSystem::State::disconnected) {
        for (const SimSystem::Destination &destination : system.destinations()) {
            if (!destination.machineDirectory.isEmpty())
                folders.append(destination.machineDirectory);
        }
    }
    if (folders.isEmpty()) {
        printError(noMachineDirectory);
        return std::nullopt;
    }
    return folders;
}

int listBackups(const SimSystem &system)
{
    // denied is checked only by listbackups; destinationinfo and machinedirectory still answer in
    // that state.
    if (system.state() == SimSystem::State::denied) {
        printError(QStringLiteral("tmutil: listbackups: Operation not permitted"));
        return 1;
    }
    const std::optional<QStringList> folders = reachableMachineDirectories(system);
    if (!folders)
        return 1;
    // Every dated entry is listed, whatever it is: a plain file or a folder that cannot be
    // opened stands for a backup that cannot be read.
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2}-\\d{6}"));
    QStringList backups;
    for (const QString &folder : *folders) {
        const QDir machine(folder);
        const QStringList names =
            machine.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            if (stamp.match(name).hasMatch())
                backups.append(machine.filePath(name));
        }
    }
    if (backups.isEmpty()) {
        printError(QStringLiteral("No backups found for host."));
        return 1;
    }
    for (const QString &backup : backups)
        printLine(backup);
    return 0;
}

int machineDirectory(const SimSystem &system)
{
    const std::optional<QStringList> folders = reachableMachineDirectories(system);
    if (!folders)
        return 1;
    // Only the first reachable machine directory, in table order, is printed.
    printLine(folders->first());
    return 0;
}

int listLocalSnapshots(const SimSystem &system, const QString &mountPoint)
{
    const std::optional<SimSystem::Volume> volume = system.volumeOf(mountPoint);
    if (!volume) {
        printError(QStringLiteral("tmutil: %1: No such volume").arg(mountPoint));
        return 1;
    }
    // The header is printed even when the snapshot folder is missing or empty; entryList then
    // yields no names, so only the header appears.
    printLine(QStringLiteral("Snapshots for disk %1:").arg(mountPoint));
    const QDir snapshots(system.snapshotFolder(*volume));
    // Only subfolders count as snapshots; plain files in the folder are ignored.
    const QStringList names = snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        printLine(name);
    return 0;
}

} // namespace

int runTmutil(const SimSystem &system, const QStringList &arguments)
{
    // An unusable state file answers every call, even one with wrong arguments, before any usage
    // check.
    if (!system.stateError().isEmpty()) {
        printError(QStringLiteral("tmutil: ") + system.stateError());
        return 1;
    }
    const QString verb = arguments.value(0);
    // The counts must match exactly, so a known verb with extra arguments gets the usage text.
    if (arguments.size() == 1 && verb == u"destinationinfo")
        return destinationInfo(system);
    if (arguments.size() == 1 && verb == u"listbackups")
        return listBackups(system);
    if (arguments.size() == 1 && verb == u"machinedirectory")
        return machineDirectory(system);
    if (arguments.size() == 2 && verb == u"listlocalsnapshots")
        return listLocalSnapshots(system, arguments[1]);
    printError(QStringLiteral("Usage: tmutil destinationinfo\n"
                              "       tmutil listbackups\n"
                              "       tmutil machinedirectory\n"
                              "       tmutil listlocalsnapshots <mount point>"));
    return usageStatus;
}
