#include "AppDelegate.h"

#include "AppModel.h"
#include "LocalPath.h"
#include "RunningRestores.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

namespace {

constexpr int restoreGraceMs = 3'000;

QPointer<AppModel> &modelReference()
{
    static QPointer<AppModel> model;
    return model;
}

} // namespace

AppModel *sharedModel()
{
    return modelReference().data();
}

void setSharedModel(AppModel *model)
{
    modelReference() = model;
}

QString ServiceProvider::emptyPasteboardText()
{
    return QCoreApplication::translate("ServiceProvider",
                                       "Choose a file or folder in Finder first.");
}

std::optional<QString> ServiceProvider::previousVersions(const QList<QUrl> &pasteboard)
{
    // Only file URLs are read from the pasteboard; anything else is not there for us.
    QStringList files;
    for (const QUrl &url : pasteboard) {
        if (const QString path = pathOfFileUrl(url); !path.isEmpty())
            files.append(path);
    }
    if (files.isEmpty())
        return emptyPasteboardText();
    if (AppModel *model = sharedModel())
        model->openItem(files.first());
    return std::nullopt;
}

AppDelegate::AppDelegate(std::function<QFuture<void>()> sweep, std::function<void()> startServices,
                         QObject *parent)
    : QObject(parent)
    , m_sweep(std::move(sweep))
    , m_startServices(std::move(startServices))
{}

void AppDelegate::launchSetup()
{
    QPointer<AppModel> model = sharedModel();
    if (!model)
        return;
    m_startServices();
    launchCleanup(model);
}

void AppDelegate::launchCleanup(QPointer<AppModel> model)
{
    m_sweep().then(this, [this, model] {
        if (model && !model->item()) {
            model->refreshHome().then(this, [this] { emit launchFinished(); });
            return;
        }
        emit launchFinished();
    });
}

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    const QString path = urls.isEmpty() ? QString() : pathOfFileUrl(urls.first());
    if (path.isEmpty())
        return;
    if (AppModel *model = sharedModel())
        model->openItem(path);
}

void AppDelegate::willTerminate()
{
    // A restore under way gets a moment to finish, else it stops and removes its hidden copy;
    // either way it no longer reads from a mount when the mounts go.
    RunningRestores::finishOrStop(restoreGraceMs, RunningRestores::stopBoundMs);
    if (AppModel *model = sharedModel())
        model->unmountAllNow();
}
