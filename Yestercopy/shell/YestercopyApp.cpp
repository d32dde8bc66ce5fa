#include "YestercopyApp.h"

#include "Alerts.h"
#include "AppDelegate.h"
#include "AppModel.h"
#include "Async.h"
#include "InstanceChannel.h"
#include "NativePath.h"
#include "QuitOnSignal.h"
#include "RunningRestores.h"
#include "Updater.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimeZone>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

/// How long the end of a run waits for its worker threads once the quit work is done.
constexpr int backgroundBoundMs = 5'000;

VersionScanner makeScanner()
{
    return VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()};
}

/// Mounts in `base`: the shared base for the holder of the instance lock, whose sweep
/// cleans it, and a base of its own for a run without the lock.
std::shared_ptr<SystemMounter> makeMounter(const QString &base)
{
    return std::make_shared<SystemMounter>(std::make_shared<SystemRunner>(60), base);
}

/// The record of the restores under way, in the application's own data folder.
QString restoreRecordFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("running-restores"));
}

} // namespace

void YestercopyApp::prepare()
{
    // A file-size limit (ulimit -f) fails the write that would pass it ("File too large"),
    // which a restore reports as it does a full disk, rather than ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("Yestercopy"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewharf"));
    QCoreApplication::setApplicationVersion(QStringLiteral(YESTERCOPY_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Yestercopy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("yestercopy"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

int YestercopyApp::exec(int argc, char **argv)
{
    // Names are bytes: QCoreApplication::arguments() and QDir::currentPath() would turn a
    // stray byte into U+FFFD, the name of another file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(NativePath::decode(argv[i]));
    QString workingFolder;
    if (char *folder = ::getcwd(nullptr, 0)) {
        workingFolder = NativePath::decode(folder);
        ::free(folder);
    }
    const InstanceChannel::Request request = InstanceChannel::requestFrom(arguments, workingFolder);
    auto channel = std::make_unique<InstanceChannel>();
    if (const std::optional<int> status = handToRunning(*channel, request))
        return *status;
    if (!channel->isGuarded())
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                         "YestercopyApp", "No private runtime folder: this window takes no "
                                          "items from later launches and leaves earlier mounts "
                                          "alone.")));

    // From here on a signal quits as the menu does, so the quit work runs even during start-up.
    QuitOnSignal::install();
    int status = 1;
    {
        YestercopyApp application(std::move(channel));
        if (application.start())
            status = application.run(request);
    }
    // The window and the quit work are done. What worker threads still do must not meet the
    // process's own end (static destructors freeing what they use, the thread pool going away
    // under them).
    if (!endBackgroundWork(backgroundBoundMs)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int YestercopyApp::run(const InstanceChannel::Request &request)
{
    // A launch with items is its own first hand-over.
    if (request.kind != InstanceChannel::Request::Kind::activate) {
        QMetaObject::invokeMethod(
            this,
            [this, request] {
                if (const QString error = handOver(request); !error.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(error));
            },
            Qt::QueuedConnection);
    }
    // The views go with the display: the model tells them nothing, so that nothing starts to
    // redraw meanwhile. Registered again with each mount, after whatever the window loaded,
    // so that it runs before the other exit work.
    const auto releaseMounts = [this] {
        const QSignalBlocker quiet(model());
        quitWork();
    };
    QuitOnSignal::onUnexpectedExit(releaseMounts);
    connect(model(), &AppModel::mountsChanged, this,
            [this, releaseMounts, mounts = qsizetype(0)]() mutable {
                const qsizetype now = model()->mounts().size();
                if (now > mounts)
                    QuitOnSignal::onUnexpectedExit(releaseMounts);
                mounts = now;
            });
    // A restore loads what it needs on first use, and with it exit handlers that would run
    // before the quit work and pull that away from under the restore.
    connect(model(), &AppModel::busyChanged, this, [this, releaseMounts] {
        if (model()->busy())
            QuitOnSignal::onUnexpectedExit(releaseMounts);
    });
    return QCoreApplication::exec();
}

bool YestercopyApp::endBackgroundWork(int boundMs)
{
    SystemRunner::endRuns();
    const QDeadlineTimer deadline(boundMs);
    QThreadPool *pool = QThreadPool::globalInstance();
    // Work on either pool may give the other more (a tool's answer is judged on the global
    // pool, which may run the next tool): done once both are idle in turn.
    while (true) {
        const bool runs = SystemRunner::waitForRuns(int(deadline.remainingTime()));
        const bool work = pool->waitForDone(int(deadline.remainingTime()));
        if (runs && work && SystemRunner::waitForRuns(0))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

void YestercopyApp::quitWork()
{
    m_delegate->willTerminate();
    // Empty once its mounts are gone; one that stays mounted keeps it for a later sweep.
    m_ownBase.reset();
}

std::optional<int> YestercopyApp::handToRunning(InstanceChannel &channel,
                                                const InstanceChannel::Request &request, int waitMs)
{
    const std::optional<InstanceChannel::HandOver> handed =
        channel.claimOrHandOver(request, waitMs);
    if (!handed)
        return std::nullopt;
    if (handed->reply.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(handed->reply));
    // The running window shows its own answers; one that gave none leaves this launch to tell
    // the user, who may have started it from a file manager, without a terminal.
    if (!handed->answered) {
        if (QQuickWindow *alert = Alerts::show(
                {handed->reply,
                 tr("It may be stopped or busy. Quit it (or end it if it does not quit), then "
                    "open the item again."),
                 tr("OK"),
                 {},
                 {}})) {
            QEventLoop answered;
            connect(alert, &QWindow::visibleChanged, &answered, [&answered](bool visible) {
                if (!visible)
                    answered.quit();
            });
            answered.exec();
        }
    }
    return 1;
}

YestercopyApp::YestercopyApp(std::unique_ptr<InstanceChannel> channel)
    : m_channel(std::move(channel))
    , m_engine(std::make_unique<QQmlApplicationEngine>())
{
    if (!m_channel) {
        m_channel = std::make_unique<InstanceChannel>();
        m_channel->claim();
    }
    // Another instance's mounts are its own: only the holder of the lock sweeps the shared
    // base, and a run without it mounts in a base of its own, which it holds locked while it
    // runs so that only a launch after its end sweeps it.
    const bool alone = m_channel->isGuarded();
    if (!alone)
        m_ownBase = OwnMountBase::make();
    const QString base =
        alone ? SystemMounter::defaultBase() : (m_ownBase ? m_ownBase->path() : QString());
    m_model = std::make_unique<AppModel>(makeScanner(), makeMounter(base));
    setSharedModel(m_model.get());
    // A restore's lock on its record tells a running one from one that was killed, so every
    // launch may remove what killed ones left.
    const QString records = restoreRecordFolder();
    RunningRestores::setRecordFolder(records);
    AppModel *model = m_model.get();
    m_delegate = std::make_unique<AppDelegate>(
        [alone, base, records, model] {
            return Async::run([records] {
                       return records.isEmpty() ? QList<RunningRestores::LeftBehind>()
                                                : RunningRestores::sweep(records);
                   })
                // Where a cut-off restore left a hidden item out of the sweep's reach: the
                // user is told, and then its record goes.
                .then(model,
                      [model](const QList<RunningRestores::LeftBehind> &leftBehind) {
                          QStringList notices;
                          for (const RunningRestores::LeftBehind &left : leftBehind)
                              notices.append(left.notice);
                          if (!notices.isEmpty())
                              model->showError(notices.join(u' '));
                          return leftBehind;
                      })
                .then(QtFuture::Launch::Async,
                      [records](const QList<RunningRestores::LeftBehind> &told) {
                          RunningRestores::forget(records, told);
                      })
                .then([alone, base] {
                    return alone ? makeMounter(base)->sweep() : QtFuture::makeReadyFuture();
                })
                .unwrap()
                .then([] {
                    return SystemMounter::sweepAbandonedBases(std::make_shared<SystemRunner>(60));
                })
                .unwrap();
        },
        [] { (void)Updater::shared(); });
    m_channel->handler = [this](const InstanceChannel::Request &request) {
        return handOver(request);
    };
    // Requests wait in the socket until the event loop runs; a later launch waits for them.
    m_channel->listen();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &YestercopyApp::quitWork);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QuitOnSignal::disarmUnexpectedExit);
}

YestercopyApp::~YestercopyApp()
{
    QuitOnSignal::disarmUnexpectedExit();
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
    // Places a file manager reaches by itself (sftp://, smb://, …) are not ours to open; only
    // when they are all there is does the window say so.
    QList<QUrl> files;
    for (const QUrl &url : request.urls) {
        if (url.scheme().compare(u"file", Qt::CaseInsensitive) == 0)
            files.append(url);
    }
    QString error;
    if (files.isEmpty() && !request.urls.isEmpty()) {
        error = tr("Only files on this computer can be opened.");
    } else {
        switch (request.kind) {
        case InstanceChannel::Request::Kind::service:
            error = ServiceProvider::previousVersions(files).value_or(QString());
            break;
        case InstanceChannel::Request::Kind::open:
            if (files.isEmpty())
                error = ServiceProvider::emptyPasteboardText();
            m_delegate->openURLs(files);
            break;
        case InstanceChannel::Request::Kind::activate:
            break;
        }
    }
    // A launch from the file manager has no terminal: the window says what was wrong.
    if (!error.isEmpty())
        m_model->showError(error);
    if (QQuickWindow *main = window()) {
        main->show();
        main->raise();
        main->requestActivate();
    }
    return error;
}
