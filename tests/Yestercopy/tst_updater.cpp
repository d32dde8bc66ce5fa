#include "UpdateController.h"
#include "Updater.h"

#include <QDir>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A check ends at its time-out only where the feed never answers in time; a check whose feed
// answers has time enough for a loaded machine, since its answer, not the clock, ends it.
constexpr auto shortTimeout = 300ms;
constexpr auto answerTimeout = 60s;

// Builds a minimal reply for any status, with the reason phrase always "Status". Content-Length
// matches the body, and Connection: close makes the client read to the end. For example,
// response(404) gives "HTTP/1.1 404 Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
QByteArray response(int status, const QByteArray &body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray feed(const QByteArray &version, const QByteArray &page)
{
    return R"({"version": ")" + version + R"(", "page": ")" + page + R"("})";
}

// An HTTP server on 127.0.0.1 that answers each request with `answer(request)`; an empty answer
// leaves the request without one. With `byteEvery` set, the answer goes out one byte at a time
// at that pace, as from a feed that never quite stops (only to requests that start with
// `trickled`, when that is set); otherwise, with `delay`, all at once after it.
class FeedServer : public QTcpServer
{
public:
    // Called once for each request whose headers are complete; when unset, it acts like an empty
    // answer.
    std::function<QByteArray(const QByteArray &request)> answer;
    // Every request in order of arrival, as the bytes read up to its blank line. It is never
    // cleared within a test, because the tests count these requests.
    QList<QByteArray> requests;
    // Zero turns trickling off.
    std::chrono::milliseconds byteEvery{0};
    // A prefix that is matched with startsWith, so the default empty value matches every request.
    QByteArray trickled;
    // Used only when a reply is not trickled.
    std::chrono::milliseconds delay{0};

    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/update.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

protected:
    // Each connection gets its own socket, parented to the server, and its own buffer. The buffer
    // is held through a shared_ptr so that the readyRead lambda keeps it alive across calls.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto buffer = std::make_shared<QByteArray>();
        // Bytes accumulate until the blank line that ends the headers. No body is awaited, since
        // the clients here send HEAD and GET requests without one.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            requests.append(*buffer);
            const QByteArray reply = answer ? answer(*buffer) : QByteArray();
            // Cleared so that a further request on the same connection is parsed from its start.
            buffer->clear();
            // A silent, open socket is how the tests make a request wait until its time-out.
            if (reply.isEmpty())
                return;
            if (byteEvery.count() > 0 && requests.last().startsWith(trickled)) {
                // The timer is parented to the socket, so it stops and goes away when the socket
                // does.
                auto *pace = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                connect(pace, &QTimer::timeout, socket, [socket, reply, sent] {
                    // The shared counter moves one byte per tick and disconnects after the last
                    // one. A feed with 2000 padding bytes makes a reply of a little over 2000
                    // bytes, which at 50 ms a byte takes more than 100 seconds.
                    socket->write(reply.mid((*sent)++, 1));
                    if (*sent == reply.size())
                        socket->disconnectFromHost();
                });
                pace->start(byteEvery);
                return;
            }
            // Even a zero delay defers the write to the event loop, after this handler returns.
            QTimer::singleShot(delay, socket, [socket, reply] {
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
        // Deleting the socket on disconnect also deletes its pacing timer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// Every connection to anything but 127.0.0.1 goes to this trap instead, through a proxy that
// never resolves a name: it shows that the tests reach no other address.
class Trap : public QTcpServer
{
public:
    // Checked against zero in cleanupTestCase.
    int connections = 0;

protected:
    // Counts each connection and aborts it at once; the socket on the stack is gone when the
    // method returns.
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        QTcpSocket socket;
        socket.setSocketDescriptor(descriptor);
        socket.abort();
    }
};

// The host check compares the literal address, so a name such as "localhost" is also sent to the
// trap.
class LoopbackOnly : public QNetworkProxyFactory
{
public:
    explicit LoopbackOnly(quint16 trapPort)
        : m_trapPort(trapPort)
    {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName() == u"127.0.0.1")
            return {QNetworkProxy::NoProxy};
        // With the trap as HTTP proxy, the client connects to the trap instead of resolving the
        // host name, and each such attempt is counted.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_trapPort)};
    }

private:
    quint16 m_trapPort;
};

// Creates a "screens" folder next to the test executable and returns the path of the named file in
// it; the result of mkpath is not checked.
QString screenPath(const QString &name)
{
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// Returns the first visible top-level window named "alert", or nullptr if there is none, or if
// that window is not a QQuickWindow.
QQuickWindow *shownAlert()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == u"alert" && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// Collects labels depth-first, each parent before its children, so they come in the order of the
// item tree. Labels are recognised by the QQuickLabel class name.
QList<QQuickItem *> labelItems(QQuickItem *item)
{
    QList<QQuickItem *> found;
    if (item->inherits("QQuickLabel"))
        found.append(item);
    for (QQuickItem *child : item->childItems())
        found.append(labelItems(child));
    return found;
}

QStringList labels(QQuickWindow *window)
{
    QStringList texts;
    for (QQuickItem *label : labelItems(window->contentItem()))
        texts.append(label->property("text").toString());
    return texts;
}

} // namespace

// QtTest runs the private slots in the order they are declared. It calls init before each one, and
// runs each test once per row of its _data slot.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void probe_data();
    void probe();
    void check_data();
    void check();
    void secondCheckWhileOneRuns();
    void trickledAnswers();
    void userCheckJoinsAutomaticCheck();
    void oneDeadlineForTheWholeCheck();
    void noFeedAddress();
    void alertTexts_data();
    void alertTexts();
    void frameworkCheck_data();
    void frameworkCheck();
    void feedAddressSetting();
    void automaticChecks();
    void alertWindows();
    void sharedFromQml();

private:
    // Hands a new controller, built from controllerOptions, to an Updater with the long time-out,
    // whose alerts go to m_alerts.
    [[nodiscard]] std::unique_ptr<Updater> makeUpdater(std::optional<QUrl> feedURL);
    // The hooks record dialogs and opened pages instead of showing or opening anything.
    [[nodiscard]] UpdateController::Options
    controllerOptions(std::optional<QUrl> feedURL,
                      std::chrono::milliseconds timeout = answerTimeout);

    // Holds both the settings files and the XDG config folder.
    QTemporaryDir m_home;
    Trap m_trap;
    // Replaced in init; the previous server is destroyed along with its connections.
    std::unique_ptr<FeedServer> m_server;
    // Filled by the Updater's alert hook.
    QList<Alert> m_alerts;
    // Filled by the controller's showDialog hook.
    QList<Alert> m_dialogs;
    // Filled by the controller's openPage hook.
    QList<QUrl> m_opened;
};

// Both XDG_CONFIG_HOME and the QSettings path point into the temporary home, so settings stay out
// of the user's real configuration. Version 1.4.2 is the installed version that feed versions are
// compared against. Turning off quitOnLastWindowClosed keeps a closing alert from quitting the
// application.
void TestUpdater::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("YestercopyTests"));
    QCoreApplication::setApplicationName(QStringLiteral("Yestercopy"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Yestercopy"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QVERIFY(m_trap.listen(QHostAddress::LocalHost));
    // Installed only after the trap listens, because its port is needed here.
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnly(m_trap.serverPort()));
}

// A fresh server gives each test a new port, an empty request list and no leftover delay or
// trickle settings.
void TestUpdater::init()
{
    m_server = std::make_unique<FeedServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_alerts.clear();
    m_dialogs.clear();
    m_opened.clear();
    // Removes the last-check time and any feed address, so each test starts like a first run.
    QSettings().clear();
}

void TestUpdater::cleanupTestCase()
{
    QCOMPARE(m_trap.connections, 0);
}

UpdateController::Options TestUpdater::controllerOptions(std::optional<QUrl> feedURL,
                                                         std::chrono::milliseconds timeout)
{
    UpdateController::Options options;
    options.feedURL = std::move(feedURL);
    options.timeout = timeout;
    options.showDialog = [this](const Alert &dialog) { m_dialogs.append(dialog); };
    options.openPage = [this](const QUrl &page) { m_opened.append(page); };
    return options;
}

std::unique_ptr<Updater> TestUpdater::makeUpdater(std::optional<QUrl> feedURL)
{
    auto *controller = new UpdateController(controllerOptions(std::move(feedURL)));
    return std::make_unique<Updater>(
        controller,
        Updater::Options{answerTimeout, [this](const Alert &alert) { m_alerts.append(alert); }});
}

// `once` is false only for the non-HTTP reply, which the stack may resend. The rows expect 405 and
// 501, like 200 and 204, to count as an answer; 404 and 410 to mean no feed; and other statuses,
// garbage or silence to mean failure.
void TestUpdater::probe_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("once");

    QTest::newRow("200") << response(200) << int(Updater::FeedAnswered) << true;
    QTest::newRow("204") << response(204) << int(Updater::FeedAnswered) << true;
    QTest::newRow("405: no HEAD") << response(405) << int(Updater::FeedAnswered) << true;
    QTest::newRow("501: no HEAD") << response(501) << int(Updater::FeedAnswered) << true;
    QTest::newRow("404") << response(404) << int(Updater::NoFeed) << true;
    QTest::newRow("410") << response(410) << int(Updater::NoFeed) << true;
    QTest::newRow("500") << response(500) << int(Updater::Failed) << true;
    QTest::newRow("403") << response(403) << int(Updater::Failed) << true;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << int(Updater::Failed)
                              << false;
    // An empty answer leaves the server silent, so the probe ends at its time-out.
    QTest::newRow("no answer within the time-out") << QByteArray() << int(Updater::Failed) << true;
}

void TestUpdater::probe()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, expected);
    QFETCH(bool, once);

    // Every request gets the same reply.
    m_server->answer = [answer](const QByteArray &) { return answer; };
    const QFuture<Updater::ProbeResult> result =
        Updater::probe(m_server->url(), answer.isEmpty() ? shortTimeout : answerTimeout);
    // QTRY_VERIFY keeps the event loop running while it polls, up to its default of five seconds.
    QTRY_VERIFY(result.isFinished());
    QCOMPARE(int(result.result()), expected);

    // One HEAD request that goes past any cache (Qt's HTTP stack resends a request that got no
    // response, as it does on a connection that breaks).
    QVERIFY(!m_server->requests.isEmpty());
    if (once)
        QCOMPARE(m_server->requests.size(), 1);
    for (const QByteArray &request : std::as_const(m_server->requests)) {
        QVERIFY2(request.startsWith("HEAD /update.json HTTP/1.1\r\n"), request.constData());
        QVERIFY(request.contains("\r\nCache-Control: no-cache\r\n"));
    }
}

// A status of 0 means the server is closed, so the connection is refused. feedReads is the
// expected number of GET requests, and also of framework dialogs.
void TestUpdater::check_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<int>("feedReads");

    QTest::newRow("feed answers") << 200 << QString() << 1;
    QTest::newRow("HEAD not allowed") << 405 << QString() << 1;
    QTest::newRow("no feed (404)") << 404 << QStringLiteral("You’re up to date") << 0;
    QTest::newRow("feed gone (410)") << 410 << QStringLiteral("You’re up to date") << 0;
    QTest::newRow("server error") << 500 << QStringLiteral("Couldn’t check for updates") << 0;
    QTest::newRow("connection refused") << 0 << QStringLiteral("Couldn’t check for updates") << 0;
}

void TestUpdater::check()
{
    QFETCH(int, status);
    QFETCH(QString, alert);
    QFETCH(int, feedReads);

    const QUrl url = m_server->url();
    // The URL is read before closing, so it names a port where nothing listens any more.
    if (status == 0)
        m_server->close();
    // A GET always gets a feed with the installed version; a HEAD gets the row's status.
    m_server->answer = [status](const QByteArray &request) {
        return request.startsWith("GET") ? response(200, feed("1.4.2", "https://maker.example/"))
                                         : response(status);
    };
    std::unique_ptr<Updater> updater = makeUpdater(url);
    QSignalSpy finished(updater->controller(), &UpdateController::checkFinished);

    updater->check();
    // The updater reports checking at once, before any answer arrives.
    QVERIFY(updater->checking());
    QTRY_VERIFY(!updater->checking());
    if (feedReads)
        QTRY_COMPARE(finished.size(), 1);

    // Only outcomes that are not handed to the framework raise an Updater alert: 404 and 410 give
    // "up to date", while 500 and a refused connection give "couldn't check".
    QCOMPARE(m_alerts.size(), alert.isEmpty() ? 0 : 1);
    if (!alert.isEmpty())
        QCOMPARE(m_alerts.first().messageText, alert);
    qsizetype reads = 0;
    for (const QByteArray &request : std::as_const(m_server->requests))
        reads += request.startsWith("GET") ? 1 : 0;
    QCOMPARE(reads, feedReads);
    // The framework's check shows its own dialog.
    QCOMPARE(m_dialogs.size(), feedReads);
}

// The Updater gets a 3 s time-out, and the server never answers.
void TestUpdater::secondCheckWhileOneRuns()
{
    Updater *watched = nullptr;
    QList<bool> checkingWhenShown;
    // Long enough for the later probe's answer on a loaded machine, short enough to wait for.
    Updater updater(new UpdateController(controllerOptions(m_server->url())),
                    {3s, [&](const Alert &alert) {
                         m_alerts.append(alert);
                         // `watched` is set right after the Updater is constructed, before any
                         // alert can be shown, so this read is valid.
                         checkingWhenShown.append(watched->checking());
                     }});
    watched = &updater;
    QSignalSpy checking(&updater, &Updater::checkingChanged);
    m_server->answer = [](const QByteArray &) { return QByteArray(); };

    updater.check();
    // A check made while one runs sends no request and does not change `checking` again.
    updater.check();
    QTRY_COMPARE(m_server->requests.size(), 1);
    updater.check();
    // One change so far: checking became true.
    QCOMPARE(checking.size(), 1);

    // The request times out; checking has ended by the time its alert is shown.
    QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 30'000);
    QCOMPARE(m_alerts.first().messageText, QStringLiteral("Couldn’t check for updates"));
    QCOMPARE(checkingWhenShown, QList<bool>{false});
    // The second change is checking turning back to false.
    QCOMPARE(checking.size(), 2);
    QCOMPARE(m_server->requests.size(), 1);

    // A new check is accepted now and sends a new probe.
    m_server->answer = [](const QByteArray &) { return response(404); };
    updater.check();
    QTRY_COMPARE(m_alerts.size(), 2);
    QCOMPARE(m_server->requests.size(), 2);
}

void TestUpdater::trickledAnswers()
{
    // A byte now and then keeps every transfer time-out at bay; the check still ends, in the
    // failure the user is told of, long before the answer would be complete.
    m_server->byteEvery = 50ms;
    m_server->answer = [](const QByteArray &) {
        return response(200, feed("9.0", "https://maker.example/" + QByteArray(2000, 'x')));
    };
    // `trickled` is empty here, so the HEAD reply is trickled too, and at 50 ms a byte it cannot
    // finish within 300 ms.
    const QFuture<Updater::ProbeResult> probed = Updater::probe(m_server->url(), shortTimeout);
    QTRY_VERIFY(probed.isFinished());
    QCOMPARE(probed.result(), Updater::Failed);

    // The controller gets the 300 ms time-out, so its GET fails long before the reply is complete.
    UpdateController controller(controllerOptions(m_server->url(), shortTimeout));
    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.checkForUpdates();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(m_dialogs.first().messageText, QStringLiteral("The update check failed"));
}

void TestUpdater::userCheckJoinsAutomaticCheck()
{
    // The automatic check is due at start and its feed answers slowly; the user's check made
    // meanwhile waits for that answer and shows it, without a request of its own.
    QSettings().setValue(UpdateController::lastCheckKey,
                         QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate));
    // The 200 ms delay keeps the automatic request open while the user's check is made.
    m_server->delay = 200ms;
    m_server->answer = [](const QByteArray &) {
        return response(200, feed("1.4.2", "https://maker.example/mac/yestercopy"));
    };
    UpdateController controller(controllerOptions(m_server->url()));
    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.startUpdater();
    // Waiting for the first request makes sure the user's check overlaps it.
    QTRY_COMPARE(m_server->requests.size(), 1);
    controller.checkForUpdates();
    QTRY_COMPARE(finished.size(), 1);
    // Still one request: the user's check shared the automatic one.
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_dialogs.size(), 1);
    // Because the user asked, the answer is shown, even though it has nothing new.
    QCOMPARE(m_dialogs.first().messageText, QStringLiteral("No update available"));

    // The next automatic check is quiet again when nothing is new.
    m_dialogs.clear();
    QSettings().setValue(UpdateController::lastCheckKey,
                         QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate));
    // A second controller reads the same settings; this check is automatic only, so nothing new
    // means no dialog.
    UpdateController later(controllerOptions(m_server->url()));
    QSignalSpy laterFinished(&later, &UpdateController::checkFinished);
    later.startUpdater();
    QTRY_COMPARE(laterFinished.size(), 1);
    QVERIFY(m_dialogs.isEmpty());
}

void TestUpdater::oneDeadlineForTheWholeCheck()
{
    // The probe is answered after a while, then the feed trickles in. The framework's own
    // time-out is far off; the user's check still ends, as failed, once its one deadline has
    // passed, and not a full time-out after the probe's answer.
    m_server->delay = 100ms;
    m_server->byteEvery = 50ms;
    m_server->trickled = "GET";
    m_server->answer = [](const QByteArray &) {
        return response(200, feed("9.0", "https://maker.example/" + QByteArray(2000, 'x')));
    };
    UpdateController::Options options = controllerOptions(m_server->url());
    options.timeout = 1h;
    auto *controller = new UpdateController(options);
    QSignalSpy finished(controller, &UpdateController::checkFinished);
    Updater updater(controller, {2s, [this](const Alert &alert) { m_alerts.append(alert); }});
    updater.check();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
    // HEAD first, then the framework's GET.
    QCOMPARE(m_server->requests.size(), 2);
    QVERIFY(m_server->requests.first().startsWith("HEAD"));
    // The failure is told by the framework's dialog alone, not by an Updater alert as well.
    QVERIFY(m_alerts.isEmpty());
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(m_dialogs.first().messageText, QStringLiteral("The update check failed"));
}

void TestUpdater::noFeedAddress()
{
    // With no feed address, the Updater never enters checking and sends no probe.
    std::unique_ptr<Updater> updater = makeUpdater(std::nullopt);
    QSignalSpy checking(updater.get(), &Updater::checkingChanged);
    updater->check();
    QCOMPARE(checking.size(), 0);
    QVERIFY(m_alerts.isEmpty());
    // The framework's own check starts at once and says it has nowhere to look.
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(m_dialogs.first().informativeText, QStringLiteral("No update address is set."));
    QVERIFY(m_server->requests.isEmpty());
}

// An empty display name falls back to the application name "Yestercopy". A "%1" in the display
// name stays literal in every sentence. An empty version leaves two spaces before "is".
void TestUpdater::alertTexts_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("upToDate");
    QTest::addColumn<QString>("failed");

    QTest::newRow("display name and version")
        << "Yestercopy"
        << "1.4.2"
        << "Yestercopy 1.4.2 is the newest version. Yestercopy checks for updates on its own and "
           "will let you know when there’s a new one."
        << "Check your internet connection and try again. Yestercopy also checks on its own "
           "about once a day.";
    QTest::newRow("no display name: the application's name")
        << ""
        << "2.0"
        << "Yestercopy 2.0 is the newest version. Yestercopy checks for updates on its own and "
           "will let you know when there’s a new one."
        << "Check your internet connection and try again. Yestercopy also checks on its own "
           "about once a day.";
    QTest::newRow("no version: a blank")
        << "Yester %1 Copy"
        << ""
        << "Yester %1 Copy  is the newest version. Yester %1 Copy checks for updates on its own "
           "and will let you know when there’s a new one."
        << "Check your internet connection and try again. Yester %1 Copy also checks on its own "
           "about once a day.";
}

void TestUpdater::alertTexts()
{
    QFETCH(QString, displayName);
    QFETCH(QString, version);
    QFETCH(QString, upToDate);
    QFETCH(QString, failed);

    // Changes the global names for this row and restores them right after reporting, before any
    // compare can fail and end the test early.
    QGuiApplication::setApplicationDisplayName(displayName);
    QCoreApplication::setApplicationVersion(version);
    std::unique_ptr<Updater> updater = makeUpdater(m_server->url());
    // report() is called directly, with no probe and no server involved.
    updater->report(Updater::NoFeed);
    updater->report(Updater::Failed);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Yestercopy"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));

    QCOMPARE(m_alerts.size(), 2);
    QCOMPARE(m_alerts[0].informativeText, upToDate);
    QCOMPARE(m_alerts[1].informativeText, failed);
    for (const Alert &alert : std::as_const(m_alerts)) {
        QCOMPARE(alert.acceptText, QStringLiteral("OK"));
        QVERIFY(alert.rejectText.isEmpty());
    }
}

// "1.10" is expected to be newer than "1.4.2", which a per-component number comparison gives (10 >
// 4) and a plain string comparison would not. A suffix, a page that is not HTTPS, a script page,
// non-JSON text, a 404 on the GET, an oversized body and no answer all end in the failure dialog.
void TestUpdater::frameworkCheck_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("page");

    const QByteArray page = "https://maker.example/mac/yestercopy";
    QTest::newRow("newer") << response(200, feed("1.10", page))
                           << QStringLiteral("Yestercopy 1.10 is available") << QString(page);
    QTest::newRow("the same") << response(200, feed("1.4.2", page))
                              << QStringLiteral("No update available") << QString();
    QTest::newRow("older") << response(200, feed("1.4.1", page))
                           << QStringLiteral("No update available") << QString();
    const QString failed = QStringLiteral("The update check failed");
    QTest::newRow("version with a suffix")
        << response(200, feed("1.5-beta", page)) << failed << QString();
    QTest::newRow("page not over HTTPS")
        << response(200, feed("2.0", "http://maker.example/")) << failed << QString();
    QTest::newRow("page that runs a script")
        << response(200, feed("2.0", "javascript:alert(1)")) << failed << QString();
    QTest::newRow("not JSON") << response(200, "<html></html>") << failed << QString();
    QTest::newRow("404") << response(404, feed("2.0", page)) << failed << QString();
    // The padding alone equals maxFeedBytes, so the body goes over the limit whatever that limit
    // is.
    QTest::newRow("over the size limit")
        << response(200, feed("2.0", page) + QByteArray(UpdateController::maxFeedBytes, ' '))
        << failed << QString();
    QTest::newRow("no answer") << QByteArray() << failed << QString();
}

void TestUpdater::frameworkCheck()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, dialog);
    QFETCH(QString, page);

    m_server->answer = [answer](const QByteArray &) { return answer; };
    UpdateController controller(
        controllerOptions(m_server->url(), answer.isEmpty() ? shortTimeout : answerTimeout));
    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.checkForUpdates();
    // A second call while the first runs sends no second request and gives no second dialog.
    controller.checkForUpdates();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_server->requests.size(), 1);
    QVERIFY(m_server->requests.first().startsWith("GET /update.json HTTP/1.1\r\n"));

    QCOMPARE(m_dialogs.size(), 1);
    const Alert shown = m_dialogs.first();
    QCOMPARE(shown.messageText, dialog);
    // Nothing opens just because the dialog is shown.
    QVERIFY(m_opened.isEmpty());
    // Only the newer row has a page: accepting opens it through the openPage hook, and every other
    // dialog has no accept action.
    if (!page.isEmpty()) {
        // Only a newer version offers its page, which opens when the user asks.
        QCOMPARE(shown.rejectText, QStringLiteral("Not Now"));
        shown.onAccept();
        QCOMPARE(m_opened, QList<QUrl>{QUrl(page)});
    } else {
        QVERIFY(!shown.onAccept);
    }
}

void TestUpdater::feedAddressSetting()
{
    // defaultOptions reads feedURLKey from settings on each call; with nothing stored, the
    // built-in address applies.
    QCOMPARE(UpdateController::defaultOptions().feedURL,
             QUrl(QStringLiteral("https://maker.example/mac/yestercopy/update.json")));
    QVERIFY(UpdateController::defaultOptions().feedURL->host().endsWith(u".example"));
    QSettings settings;
    settings.setValue(UpdateController::feedURLKey, m_server->url().toString());
    QCOMPARE(UpdateController::defaultOptions().feedURL, m_server->url());
    // Empty text, text that is not a URL, a file URL and an https URL with no host are each
    // expected to give no feed address at all, not the built-in one.
    for (const char *none : {"", "not a url", "file:///etc/passwd", "https://"}) {
        settings.setValue(UpdateController::feedURLKey, QString::fromLatin1(none));
        QCOMPARE(UpdateController::defaultOptions().feedURL, std::nullopt);
    }
}

void TestUpdater::automaticChecks()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_server->answer = [](const QByteArray &) {
        return response(200, feed("1.5", "https://maker.example/mac/yestercopy"));
    };

    // A first start only notes the time: a new installation stays quiet for a day.
    {
        UpdateController::Options options = controllerOptions(m_server->url());
        // Its clock stands still, so the time it notes is the test's own, however slow the start.
        options.now = [now] { return now; };
        UpdateController controller(options);
        controller.startUpdater();
        // 100 ms gives any request time to reach the server, so an empty list means no check was
        // made.
        QTest::qWait(100);
        QVERIFY(m_server->requests.isEmpty());
        QCOMPARE(QDateTime::fromString(QSettings().value(UpdateController::lastCheckKey).toString(),
                                       Qt::ISODate)
                     .toSecsSinceEpoch(),
                 now.toSecsSinceEpoch());
    }

    // A day after the last check it looks by itself, and tells only of a newer version.
    QSettings().setValue(UpdateController::lastCheckKey, now.addDays(-2).toString(Qt::ISODate));
    UpdateController controller(controllerOptions(m_server->url()));
    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.startUpdater();
    // A second start makes no second check.
    controller.startUpdater();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(m_dialogs.first().messageText, QStringLiteral("Yestercopy 1.5 is available"));
    // Passes if the stored time is any time after `now`, or at most a second before it.
    QVERIFY(QDateTime::fromString(QSettings().value(UpdateController::lastCheckKey).toString(),
                                  Qt::ISODate)
                .secsTo(now) <= 1);

    // An automatic check that finds nothing new, or fails, says nothing.
    m_server->answer = [](const QByteArray &) { return response(500); };
    QSettings().setValue(UpdateController::lastCheckKey, now.addDays(-2).toString(Qt::ISODate));
    UpdateController failing(controllerOptions(m_server->url()));
    QSignalSpy failed(&failing, &UpdateController::checkFinished);
    failing.startUpdater();
    QTRY_COMPARE(failed.size(), 1);
    // The 500 answer adds no dialog: the count stays at the one from the check before.
    QCOMPARE(m_dialogs.size(), 1);
}

void TestUpdater::alertWindows()
{
    // The application's alerts and the framework's dialog, as they appear.
    auto *controller = new UpdateController(controllerOptions(m_server->url()));
    // Here the Updater shows real alert windows through Alerts::show, instead of recording them.
    Updater updater(controller, {shortTimeout, &Alerts::show});

    // Waits for a visible, exposed alert window (qWaitFor defaults to five seconds) and saves a
    // grab of it under the given name. Returns nullptr if the window never appears.
    const auto shoot = [](const QString &name) -> QQuickWindow * {
        QQuickWindow *window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = shownAlert()) != nullptr; }))
            return nullptr;
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
        window->grabWindow().save(screenPath(name));
        return window;
    };

    updater.report(Updater::NoFeed);
    QQuickWindow *upToDate = shoot(QStringLiteral("up-to-date.png"));
    QVERIFY(upToDate);
    QCOMPARE(upToDate->modality(), Qt::ApplicationModal);
    QCOMPARE(labels(upToDate),
             (QStringList{QStringLiteral("You’re up to date"),
                          QStringLiteral("Yestercopy 1.4.2 is the newest version. Yestercopy "
                                         "checks for updates on its own and will let you know "
                                         "when there’s a new one.")}));
    // Return answers it, and the window goes away.
    QPointer<QQuickWindow> closing(upToDate);
    // The QPointer becomes null only when the window is deleted, so hiding it is not enough.
    QTest::keyClick(upToDate, Qt::Key_Return);
    QTRY_VERIFY(!closing);

    updater.report(Updater::Failed);
    QQuickWindow *failed = shoot(QStringLiteral("couldnt-check.png"));
    QVERIFY(failed);
    QVERIFY(labels(failed).contains(QStringLiteral("Couldn’t check for updates")));
    closing = failed;
    failed->close();
    QTRY_VERIFY(!closing);

    // Text from the feed is shown as it is written, never as markup.
    QList<QUrl> opened;
    // Opened pages go into a local list here, since this alert does not pass through the
    // controller's hooks.
    Alerts::show({QStringLiteral("Yestercopy <b>9.0</b> is available"),
                  QStringLiteral("You have version 1.4.2. The download page has the new one."),
                  QStringLiteral("Open Download Page"), QStringLiteral("Not Now"),
                  [&opened] { opened.append(QUrl(QStringLiteral("https://maker.example/"))); }});
    QQuickWindow *available = shoot(QStringLiteral("update-available.png"));
    QVERIFY(available);
    const QList<QQuickItem *> shownLabels = labelItems(available->contentItem());
    // Both labels use plain text, so the <b> tags show as written.
    QCOMPARE(shownLabels.size(), 2);
    for (QQuickItem *label : shownLabels)
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    // Escape declines: nothing opens.
    closing = available;
    // Escape declines the alert, so the accept action never runs.
    QTest::keyClick(available, Qt::Key_Escape);
    QTRY_VERIFY(!closing);
    QVERIFY(opened.isEmpty());
}

void TestUpdater::sharedFromQml()
{
    // The menu's "Check for Updates…" reaches the one updater, started, through QML.
    QQmlEngine engine;
    // The YestercopyShell module is looked up under qrc:/.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport YestercopyShell\n"
                      "QtObject { property Updater updater: Updater; "
                      "property bool checking: Updater.checking }",
                      QUrl());
    // `item` is declared after the engine, so it is destroyed before it.
    std::unique_ptr<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    // The QML singleton Updater is expected to be the very object returned by Updater::shared(),
    // already started, and using the feed address from defaultOptions. Settings were cleared in
    // init, so that is the built-in address.
    QCOMPARE(item->property("updater").value<Updater *>(), Updater::shared());
    QCOMPARE(item->property("checking").toBool(), false);
    QVERIFY(Updater::shared()->controller()->isStarted());
    QCOMPARE(Updater::shared()->controller()->feedURL(),
             UpdateController::defaultOptions().feedURL);
}

// Creates the application object for the tests, runs every slot, and the moc include supplies the
// meta-object code that Q_OBJECT needs for a class defined in this file.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
