/*
 * Works out the Time Machine backup state by chaining tmutil requests: destinationinfo first, then
 * listbackups, and machinedirectory when a mounted disk lists nothing. Each listed backup folder
 * is opened and read to its end, which sorts readable backups from unreadable ones and detects a
 * refused right. The answers come back as futures carrying a BackupsResult whose BackupState kind
 * selects which fields matter. The file also lists local snapshots for APFS volumes and probes
 * whether Full Disk Access is granted.
 */
#include "BackupState.h"

#include "Async.h"
#include "NativePath.h"
#include "Scanner.h"
#include "SystemRoot.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

/// Lists `folder` to its end; 0 when that works, otherwise the errno of the failure.
int listingError(const QString &folder)
{
    DIR *dir = ::opendir(NativePath::encode(folder).constData());
    if (!dir)
        return errno;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end of the listing and on failure, and only a failure
        // sets errno, so errno is cleared before each call to tell the two apart.
        errno = 0;
        if (!::readdir(dir)) {
            error = errno;
            break;
        }
    }
    ::closedir(dir);
    return error;
}

bool isRefusal(int error)
{
    // Only these two codes mean a missing right; other failures such as a vanished folder make a
    // backup unreadable without implying one.
    return error == EACCES || error == EPERM;
}

std::optional<Destination> firstMounted(const QList<Destination> &destinations)
{
    for (const Destination &destination : destinations) {
        // Picks the first destination with a mount point set, in list order.
        if (destination.mountPoint)
            return destination;
    }
    return std::nullopt;
}

/// Sorts listed backups into readable and unreadable ones; when none can be read and one of
/// them is refused outright, the missing right is the whole story.
BackupsResult judge(const QList<Backup> &listed, const std::optional<QString> &destinationName,
                    const QList<Destination> &destinations)
{
    QList<Backup> readable;
    bool refused = false;
    for (const Backup &backup : listed) {
        const int error = listingError(backup.root);
        if (error == 0)
            readable.append(backup);
        else if (isRefusal(error))
            refused = true;
    }
    // For example, 3 listed, 0 readable and one refused gives needsFullDiskAccess with 3
    // unreadable, while 3 listed and 1 readable gives ready(1) with 2 unreadable even if the other
    // two were refused.
    const int unreadable = int(listed.size() - readable.size());
    if (!listed.isEmpty() && readable.isEmpty() && refused)
        return {BackupState::needsFullDiskAccess(), {}, unreadable, destinations};
    return {BackupState::ready(int(readable.size()), destinationName), readable, unreadable,
            destinations};
}

QFuture<BackupsResult> answer(BackupsResult result)
{
    return Async::ready(std::move(result));
}

} // namespace

BackupState BackupState::ready(int backups, std::optional<QString> destination)
{
    return {Kind::ready, backups, std::move(destination), {}};
}

BackupState BackupState::disconnected(std::optional<QString> destination)
{
    return {Kind::disconnected, 0, std::move(destination), {}};
}

BackupState BackupState::failed(QString message)
{
    return {Kind::failed, 0, std::nullopt, std::move(message)};
}

BackupState BackupState::notSetUp()
{
    return {Kind::notSetUp, 0, std::nullopt, {}};
}

BackupState BackupState::needsFullDiskAccess()
{
    return {Kind::needsFullDiskAccess, 0, std::nullopt, {}};
}

QString BackupState::kindName() const
{
    switch (kind) {
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::disconnected:
        return QStringLiteral("disconnected");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::notSetUp:
        return QStringLiteral("notSetUp");
    case Kind::needsFullDiskAccess:
        break;
    }
    // needsFullDiskAccess breaks out of the switch, so this return also covers any value outside
    // the enum.
    return QStringLiteral("needsFullDiskAccess");
}

bool BackupState::operator==(const BackupState &other) const
{
    // Only the fields that matter for the kind are compared, so two failed states with different
    // backup counts are still equal.
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::ready:
        return backups == other.backups && destination == other.destination;
    case Kind::disconnected:
        return destination == other.destination;
    case Kind::failed:
        return message == other.message;
    case Kind::notSetUp:
    case Kind::needsFullDiskAccess:
        return true;
    }
    return true;
}

namespace {

/// What the listing knows once the destinations are in.
struct ListingContext
{
    std::shared_ptr<const CommandRunner> runner;
    QTimeZone zone;
    QList<Destination> destinations;
    std::optional<Destination> mounted;
    /// The name a ready state carries: the mounted destination, else the first one.
    std::optional<QString> name;
};

/// The machine directory's dated folders, judged; none at all is a ready state with nothing.
BackupsResult fromMachineDirectory(const ListingContext &context, const CommandResult &machine)
{
    const std::optional<QString> folder = TMParse::machineDirectory(machine.output);
    const QList<Backup> found =
        folder ? TMParse::backupsInMachineDirectory(*folder, context.zone) : QList<Backup>();
    // A missing machine directory and a directory with no dated folders both end here as ready
    // with zero backups.
    if (found.isEmpty())
        return {BackupState::ready(0, context.name), {}, 0, context.destinations};
    return judge(found, context.name, context.destinations);
}

QFuture<BackupsResult> fromListing(const ListingContext &context, const CommandResult &list)
{
    const BackupListing listing = TMParse::listBackups(list.output, list.status, context.zone);
    const QList<Destination> &destinations = context.destinations;
    switch (listing.kind) {
    case BackupListing::Kind::notPermitted:
        return answer({BackupState::needsFullDiskAccess(), {}, 0, destinations});
    case BackupListing::Kind::failed:
        return answer({BackupState::failed(listing.message), {}, 0, destinations});
    case BackupListing::Kind::noDisk:
        // With no mounted destination, a missing disk is reported as disconnected under the first
        // destination's name, or no name when there are none; a mounted one falls through to the
        // machine directory check.
        if (!context.mounted) {
            std::optional<QString> first;
            if (!destinations.isEmpty())
                first = destinations.first().name;
            return answer({BackupState::disconnected(first), {}, 0, destinations});
        }
        break;
    case BackupListing::Kind::found:
        // An empty list from a mounted disk is not trusted and falls through; anything else is
        // judged as listed.
        if (!listing.backups.isEmpty() || !context.mounted)
            return answer(judge(listing.backups, context.name, destinations));
        break;
    }
    // A mounted disk that lists nothing: its machine directory may still hold the backups.
    return context.runner->run(Tools::tmutil, {QStringLiteral("machinedirectory")})
        .then(QtFuture::Launch::Async, [context](const CommandResult &machine) {
            return fromMachineDirectory(context, machine);
        });
}

QFuture<BackupsResult> fromDestinations(const std::shared_ptr<const CommandRunner> &runner,
                                        const QTimeZone &zone, const CommandResult &info)
{
    ListingContext context{runner, zone, TMParse::destinations(info.output), {}, {}};
    // The state is notSetUp only when no destinations parse and the output says so,
    // case-insensitively; an empty list without that text still goes on to listbackups.
    if (context.destinations.isEmpty() &&
        info.output.toLower().contains(QLatin1String("no destinations")))
        return answer({BackupState::notSetUp(), {}, 0, {}});

    // Prefers the mounted destination's name and falls back to the first destination's name.
    context.mounted = firstMounted(context.destinations);
    if (context.mounted)
        context.name = context.mounted->name;
    else if (!context.destinations.isEmpty())
        context.name = context.destinations.first().name;

    // Judging lists folders, so it runs on the pool rather than where the tool's answer arrived.
    return runner->run(Tools::tmutil, {QStringLiteral("listbackups")})
        .then(QtFuture::Launch::Async,
              [context](const CommandResult &list) { return fromListing(context, list); })
        .unwrap();
}

} // namespace

QFuture<BackupsResult> VersionScanner::backups() const
{
    // The requests run one after another, each chained on the answer before it.
    return runner->run(Tools::tmutil, {QStringLiteral("destinationinfo")})
        .then([runner = runner, zone = timeZone](const CommandResult &info) {
            return fromDestinations(runner, zone, info);
        })
        .unwrap();
}

QFuture<QList<LocalSnapshot>> VersionScanner::localSnapshots(const VolumeInfo &volume) const
{
    // Volumes that are not APFS get an empty list at once, without running tmutil.
    if (!volume.isAPFS())
        return Async::ready(QList<LocalSnapshot>());
    // The system volume is queried as the root path rather than by its own mount point.
    const QString mount = volume.isSystemVolume() ? QStringLiteral("/") : volume.mountPoint;
    const QTimeZone zone = timeZone;
    return runner->run(Tools::tmutil, {QStringLiteral("listlocalsnapshots"), mount})
        .then([zone](const CommandResult &result) {
            return TMParse::localSnapshots(result.output, zone);
        });
}

bool VersionScanner::isPermissionDenied(const QString &folder)
{
    // False both when the folder lists fine and when it fails for a reason other than a refusal.
    return isRefusal(listingError(folder));
}

namespace FullDiskAccess {

std::optional<bool> isGranted()
{
    const QString folder = SystemRoot::resolve(probeFolder);
    struct stat info;
    // When the probe folder cannot even be stat'ed, there is no answer, so the result is empty
    // rather than false.
    if (::stat(NativePath::encode(folder).constData(), &info) != 0)
        return std::nullopt;
    return listingError(folder) == 0;
}

const QUrl &settingsURL()
{
    // The local static is built once on the first call, so the returned reference stays valid for
    // the program's life.
    static const QUrl url(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    return url;
}

} // namespace FullDiskAccess
