// The application as main.cpp builds it, which also reports on standard output what its model
// does, so that a test can follow a real process: "item <hex bytes of the path>", "mounted
// <folder>", "unmounted", "toast <text>". With YC_DRIVE_SNAPSHOT set it mounts the first local
// snapshot of the first item it opens, as a click on that version would. With YC_DRIVE_RESTORE
// set it restores a copy of the first backup of that item and reports "restoring"; with both
// set, a copy of the snapshot once it is mounted.

#include "AppDelegate.h"
#include "AppModel.h"
#include "NativePath.h"
#include "YestercopyApp.h"

#include <QApplication>

#include <cstdio>

namespace {

void report(const QByteArray &line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

void follow(AppModel *model)
{
    QObject::connect(model, &AppModel::itemChanged, model, [model] {
        if (model->item())
            report("item " + NativePath::encode(model->item()->url).toHex());
    });
    QObject::connect(model, &AppModel::toastChanged, model, [model] {
        if (model->toast())
            report("toast " + model->toast()->text.toUtf8());
    });
    QObject::connect(model, &AppModel::mountsChanged, model, [model] {
        report(model->mounts().isEmpty() ? QByteArray("unmounted")
                                         : "mounted " + model->mounts().first().toUtf8());
    });
    if (!qEnvironmentVariableIsEmpty("YC_DRIVE_RESTORE")) {
        QObject::connect(model, &AppModel::scanChanged, model, [model, started = false]() mutable {
            if (started || !model->scan() || model->busy())
                return;
            const bool fromSnapshot = !qEnvironmentVariableIsEmpty("YC_DRIVE_SNAPSHOT");
            for (const Version &version : fromSnapshot ? model->scan()->snapshotVersions()
                                                       : model->scan()->backupVersions()) {
                if (version.location && (!fromSnapshot || model->mounts().contains(version.id()))) {
                    started = true;
                    model->restoreCopy(version);
                    report("restoring");
                    return;
                }
            }
        });
    }
    if (qEnvironmentVariableIsEmpty("YC_DRIVE_SNAPSHOT"))
        return;
    QObject::connect(model, &AppModel::scanChanged, model, [model] {
        if (!model->scan() || !model->mounts().isEmpty() || model->opening())
            return;
        const QList<Version> snapshots = model->scan()->snapshotVersions();
        if (!snapshots.isEmpty())
            model->setSelection(snapshots.first().id());
    });
}

} // namespace

int main(int argc, char *argv[])
{
    YestercopyApp::prepare();
    QApplication application(argc, argv);
    // Runs once the event loop does, when the instance's model exists, and before the
    // launch's own items are opened.
    QMetaObject::invokeMethod(
        &application,
        [] {
            if (AppModel *model = sharedModel())
                follow(model);
        },
        Qt::QueuedConnection);
    return YestercopyApp::exec(argc, argv);
}
