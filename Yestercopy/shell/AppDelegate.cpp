#include "AppDelegate.h"

#include "AppModel.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <algorithm>

namespace {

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
    QList<QUrl> files;
    std::copy_if(pasteboard.cbegin(), pasteboard.cend(), std::back_inserter(files),
                 [](const QUrl &url) { return url.isLocalFile(); });
    if (files.isEmpty())
        return emptyPasteboardText();
    if (AppModel *model = sharedModel())
        model->openItem(files.first().toLocalFile());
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
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    if (AppModel *model = sharedModel())
        model->openItem(urls.first().toLocalFile());
}

void AppDelegate::willTerminate()
{
    if (AppModel *model = sharedModel())
        model->unmountAllNow();
}
