#include "AppDelegate.h"
#include "InstanceChannel.h"
#include "ModelTestKit.h"

#include <QFutureInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <unistd.h>

using namespace ModelTestKit;
using Request = InstanceChannel::Request;

Q_DECLARE_METATYPE(Request)

/// The application's frame without its window: the hand-over from a later launch, the file
/// manager's service and the delegate's launch, open and quit work.
class Shell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void requestFromArguments_data();
    void requestFromArguments();
    void handOver();
    void handOverRefusesOtherUsers();
    void previousVersions_data();
    void previousVersions();
    void openURLs();
    void launchSetup_data();
    void launchSetup();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void Shell::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

void Shell::requestFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("expected");

    const auto file = [](const QString &path) { return QUrl::fromLocalFile(path); };
    QTest::newRow("nothing") << QStringList() << Request{Request::Kind::activate, {}};
    QTest::newRow("a path") << QStringList{"/a/b.txt"}
                            << Request{Request::Kind::open, {file("/a/b.txt")}};
    QTest::newRow("relative paths, cleaned")
        << QStringList{"b.txt", "../c d"}
        << Request{Request::Kind::open, {file("/work/dir/b.txt"), file("/work/c d")}};
    QTest::newRow("a file URL") << QStringList{"file:///a/b%20c.txt"}
                                << Request{Request::Kind::open, {file("/a/b c.txt")}};
    QTest::newRow("a web address stays one")
        << QStringList{"https://example.org/x"}
        << Request{Request::Kind::open, {QUrl("https://example.org/x")}};
    QTest::newRow("the service") << QStringList{"--service", "/a"}
                                 << Request{Request::Kind::service, {file("/a")}};
    QTest::newRow("the service, empty")
        << QStringList{"--service"} << Request{Request::Kind::service, {}};
}

void Shell::requestFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(Request, expected);
    QCOMPARE(InstanceChannel::requestFrom(arguments, QStringLiteral("/work/dir")), expected);
}

void Shell::handOver()
{
    TestSupport::TempTree tree;
    const QString name = tree.path(QStringLiteral("socket"));
    InstanceChannel sender(name);
    QCOMPARE(sender.handOver({Request::Kind::activate, {}}, 500), std::nullopt);

    // A socket left by a run that was killed: nobody answers, so the next run takes it.
    {
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    InstanceChannel running(name);
    QList<Request> received;
    running.handler = [&received](const Request &request) {
        received.append(request);
        return request.urls.isEmpty() ? QStringLiteral("nothing to open") : QString();
    };
    QVERIFY(running.listen());
    // Only this user may connect.
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(name).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 077, 0u);

    // The sender waits for the answer, so it runs on a thread of its own here.
    const Request request{Request::Kind::service, {QUrl::fromLocalFile("/a b/ç.txt")}};
    QFuture<std::optional<QString>> reply =
        QtConcurrent::run([&sender, request] { return sender.handOver(request); });
    QCOMPARE(TestSupport::waitFor(reply), QString());
    QCOMPARE(received, QList<Request>{request});
    reply = QtConcurrent::run([&sender] { return sender.handOver({Request::Kind::service, {}}); });
    QCOMPARE(TestSupport::waitFor(reply), QStringLiteral("nothing to open"));

    // A second instance cannot take the socket from the running one.
    InstanceChannel second(name);
    QVERIFY(!second.listen());
}

void Shell::handOverRefusesOtherUsers()
{
    if (::geteuid() != 0)
        QSKIP("Connecting as another user needs root");
    TestSupport::TempTree tree;
    const QString name = tree.path(QStringLiteral("socket"));
    ::chmod(QFile::encodeName(tree.path()).constData(), 0755);
    InstanceChannel running(name);
    bool handled = false;
    running.handler = [&handled](const Request &) {
        handled = true;
        return QString();
    };
    QVERIFY(running.listen());
    // Even a socket that another user could open is not served to them: a child process of
    // another user connects and sends a well-formed request.
    ::chmod(QFile::encodeName(name).constData(), 0777);
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        QByteArray request;
        QDataStream(&request, QIODevice::WriteOnly)
            << int(Request::Kind::open) << QList<QUrl>{QUrl::fromLocalFile("/x")};
        out << request;
    }
    const QByteArray path = QFile::encodeName(name);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min(size_t(path.size()), sizeof address.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        [[maybe_unused]] const auto written = ::write(fd, message.constData(), message.size());
        char reply;
        // The connection is dropped without a reply.
        ::_exit(::read(fd, &reply, 1) <= 0 ? 0 : 4);
    }
    int status = 0;
    QVERIFY(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10'000));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!handled);
}

void Shell::previousVersions_data()
{
    QTest::addColumn<QList<QUrl>>("pasteboard");
    QTest::addColumn<bool>("opens");

    QTest::newRow("empty") << QList<QUrl>() << false;
    QTest::newRow("only web addresses") << QList<QUrl>{QUrl("https://example.org/a.txt")} << false;
    QTest::newRow("a file among others")
        << QList<QUrl>{QUrl("https://example.org/a.txt"), QUrl::fromLocalFile("FIRST"),
                       QUrl::fromLocalFile("SECOND")}
        << true;
}

void Shell::previousVersions()
{
    QFETCH(QList<QUrl>, pasteboard);
    QFETCH(bool, opens);
    World world;
    const QString first = world.current(QStringLiteral("first.txt"), "1");
    world.current(QStringLiteral("second.txt"), "2");
    for (QUrl &url : pasteboard) {
        if (url.isLocalFile())
            url = QUrl::fromLocalFile(world.onVolume(url.toLocalFile() == u"FIRST"
                                                         ? QStringLiteral("first.txt")
                                                         : QStringLiteral("second.txt")));
    }
    const auto model = world.model();
    // Without the shared model nothing opens, whatever the pasteboard holds.
    setSharedModel(nullptr);
    (void)ServiceProvider::previousVersions(pasteboard);
    QVERIFY(!model->item());

    setSharedModel(model.get());
    const std::optional<QString> error = ServiceProvider::previousVersions(pasteboard);
    setSharedModel(nullptr);
    if (opens) {
        QCOMPARE(error, std::nullopt);
        QCOMPARE(model->item()->url, first);
    } else {
        QCOMPARE(error, QStringLiteral("Choose a file or folder in Finder first."));
        QVERIFY(!model->item());
    }
}

void Shell::openURLs()
{
    World world;
    const QString first = world.current(QStringLiteral("first.txt"), "1");
    const QString second = world.current(QStringLiteral("second.txt"), "2");
    const auto model = world.model();
    setSharedModel(model.get());
    AppDelegate delegate([] { return QtFuture::makeReadyFuture(); }, [] {});
    delegate.openURLs({});
    QVERIFY(!model->item());
    delegate.openURLs({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
    QCOMPARE(model->item()->url, second);
    setSharedModel(nullptr);
}

void Shell::launchSetup_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<bool>("openDuringSweep");

    QTest::newRow("no model: nothing at all") << false << false;
    QTest::newRow("sweep, then the home screen") << true << false;
    QTest::newRow("an item opened during the sweep keeps the window") << true << true;
}

void Shell::launchSetup()
{
    QFETCH(bool, withModel);
    QFETCH(bool, openDuringSweep);
    World world;
    const QString item = world.current(QStringLiteral("a.txt"), "a");
    const auto model = world.model();
    setSharedModel(withModel ? model.get() : nullptr);

    QFutureInterface<void> sweeping;
    int sweeps = 0;
    int services = 0;
    AppDelegate delegate(
        [&] {
            ++sweeps;
            sweeping.reportStarted();
            return sweeping.future();
        },
        [&] { ++services; });
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.launchSetup();
    QCOMPARE(services, withModel ? 1 : 0);
    QCOMPARE(sweeps, withModel ? 1 : 0);
    if (!withModel)
        return;

    if (openDuringSweep)
        model->openItem(item);
    sweeping.reportFinished();
    QTRY_COMPARE(finished.size(), 1);
    // The home status is filled only when no item was opened meanwhile.
    QCOMPARE(model->home().backups.has_value(), !openDuringSweep);
    QCOMPARE(model->item().has_value(), openDuringSweep);
    setSharedModel(nullptr);
}

QTEST_MAIN(Shell)
#include "tst_shell.moc"
