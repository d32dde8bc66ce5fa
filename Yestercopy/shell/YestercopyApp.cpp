#include "YestercopyApp.h"

#include "AppDelegate.h"
#include "AppModel.h"
#include "InstanceChannel.h"
#include "QuitOnSignal.h"
#include "Updater.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimeZone>

#include <cstdio>

namespace {

VersionScanner makeScanner()
{
    return VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()};
}

std::shared_ptr<SystemMounter> makeMounter()
{
    return std::make_shared<SystemMounter>(std::make_shared<SystemRunner>(60),
                                           SystemMounter::defaultBase());
}

} // namespace

void YestercopyApp::prepare()
{
    QCoreApplication::setApplicationName(QStringLiteral("Yestercopy"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewharf"));
    QCoreApplication::setApplicationVersion(QStringLiteral(YESTERCOPY_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Yestercopy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("yestercopy"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

int YestercopyApp::exec()
{
    const InstanceChannel::Request request =
        InstanceChannel::requestFrom(QCoreApplication::arguments().mid(1), QDir::currentPath());
    InstanceChannel channel;
    if (const std::optional<InstanceChannel::Reply> reply = channel.handOver(request)) {
        if (reply->isEmpty())
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(*reply));
        return 1;
    }

    // From here on a signal quits as the menu does, so the quit work runs even during start-up.
    QuitOnSignal::install();
    YestercopyApp application;
    if (!application.start())
        return 1;
    // A launch with items is its own first hand-over.
    if (request.kind != InstanceChannel::Request::Kind::activate) {
        QMetaObject::invokeMethod(
            &application,
            [&application, request] {
                if (const QString error = application.handOver(request); !error.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(error));
            },
            Qt::QueuedConnection);
    }
    return QCoreApplication::exec();
}

YestercopyApp::YestercopyApp()
    : m_model(std::make_unique<AppModel>(makeScanner(), makeMounter()))
    , m_channel(std::make_unique<InstanceChannel>())
    , m_engine(std::make_unique<QQmlApplicationEngine>())
{
    setSharedModel(m_model.get());
    m_delegate = std::make_unique<AppDelegate>([] { return makeMounter()->sweep(); },
                                               [this] {
                                                   (void)Updater::shared();
                                                   m_channel->listen();
                                               });
    m_channel->handler = [this](const InstanceChannel::Request &request) {
        return handOver(request);
    };
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(), &AppDelegate::willTerminate);
}

YestercopyApp::~YestercopyApp()
{
    setSharedModel(nullptr);
    m_model->setWindowSystem(nullptr);
}

bool YestercopyApp::start()
{
    m_engine->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/YestercopyShell/Main.qml")));
    QQuickWindow *main = window();
    if (!main)
        return false;
    m_chooser.setWindow(main);
    m_model->setWindowSystem(&m_chooser);
    // The launch work starts once the window is up, as after a finished launch.
    QMetaObject::invokeMethod(m_delegate.get(), &AppDelegate::launchSetup, Qt::QueuedConnection);
    return true;
}

QQuickWindow *YestercopyApp::window() const
{
    const QList<QObject *> roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

QString YestercopyApp::handOver(const InstanceChannel::Request &request)
{
    switch (request.kind) {
    case InstanceChannel::Request::Kind::service:
        if (const std::optional<QString> error = ServiceProvider::previousVersions(request.urls))
            return *error;
        break;
    case InstanceChannel::Request::Kind::open:
        m_delegate->openURLs(request.urls);
        break;
    case InstanceChannel::Request::Kind::activate:
        break;
    }
    if (QQuickWindow *main = window()) {
        main->show();
        main->raise();
        main->requestActivate();
    }
    return {};
}
