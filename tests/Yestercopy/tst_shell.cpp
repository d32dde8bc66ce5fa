/*
 * Exercises the application's shell without its main window. It covers how command-line arguments
 * become requests, how the per-user runtime folder is chosen and guarded, and how a later launch
 * hands its request to a running instance over a local socket. It also checks that unwanted or
 * idle connections are refused or dropped, and covers the service entry for previous versions and
 * the delegate's open and launch steps. Each test makes its own temporary tree and channels, so no
 * two tests share a socket. Tests that need the shared model set it first and reset it to null
 * before they return.
 */
#include "AppDelegate.h"
#include "InstanceChannel.h"
#include "LocalPath.h"
#include "ModelTestKit.h"
#include "NativePath.h"
#include "YestercopyApp.h"

#include <QFutureInterface>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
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
using HandOver = InstanceChannel::HandOver;

// Lets Request travel through QTest data columns and QVariant, which the expected column of
// requestFromArguments_data needs.
Q_DECLARE_METATYPE(Request)

namespace {

// Two names that read alike: a Latin-1 "é" and the UTF-8 bytes of U+FFFD, which is how the
// first one shows when its byte is taken for text.
const QByteArray latinName = "Caf\xe9.txt";
const QByteArray lookAlikeName = "Caf\xef\xbf\xbd.txt";

/// A folder that only this user can reach, as the channel wants it.
QString privateFolder(const TestSupport::TempTree &tree, const QString &name)
{
    // mkpath also creates any missing parents; the chmod to 0700 then leaves read, write and
    // search to the owner alone, the mode the channel's checks look for.
    const QString folder = tree.path(name);
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

} // namespace

/// The application's frame without its window: the hand-over from a later launch, the file
/// manager's service and the delegate's launch, open and quit work.
class Shell : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other slot, so all tests share the one isolated home.
    void initTestCase();

    void localPathKeepsBytes_data();
    void localPathKeepsBytes();
    void requestFromArguments_data();
    void requestFromArguments();
    void runtimeFolder_data();
    void runtimeFolder();
    void handOver();
    void handOverWaitsForAStartingInstance();
    void idleConnectionsAreDropped();
    void handOverRefusesOtherUsers();
    void unansweredLaunchShowsAnAlert();
    void previousVersions_data();
    void previousVersions();
    void openURLs();
    void launchSetup_data();
    void launchSetup();

private:
    // Made in initTestCase and kept for the whole run; it is destroyed with the Shell object after
    // the last test.
    std::unique_ptr<IsolatedHome> m_home;
};

void Shell::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

void Shell::localPathKeepsBytes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");

    // Each look-alike name is given three ways: as decoded text, as a file URL, and as URL text
    // with every byte but '/' percent-encoded. All three must encode back to the same byte path.
    for (const QByteArray &name : {latinName, lookAlikeName}) {
        const QByteArray path = "/tmp/" + name;
        const QString text = NativePath::decode(path);
        // The row name uses the name's bytes in hex, so it stays ASCII and the two look-alike
        // names get distinct rows.
        QTest::addRow("%s as a path", name.toHex().constData()) << QVariant(text) << path;
        QTest::addRow("%s as a URL", name.toHex().constData()) << QVariant(fileUrl(text)) << path;
        QTest::addRow("%s as a URL's text", name.toHex().constData())
            << QVariant("file://" + QString::fromLatin1(path.toPercentEncoding("/"))) << path;
    }
    // In URL text '%', '#' and '?' would be delimiters; made through fileUrl, they must stay part
    // of the file name.
    QTest::newRow("spaces, signs and a URL's delimiters")
        << QVariant(fileUrl("/a b/100%#?.txt")) << QByteArray("/a b/100%#?.txt");
    QTest::newRow("localhost") << QVariant(QUrl("file://localhost/a%20b")) << QByteArray("/a b");
    // The remaining rows expect an empty QByteArray: a host other than localhost, a scheme other
    // than file, or a relative path yields no local path.
    QTest::newRow("another machine") << QVariant(QUrl("file://server/a")) << QByteArray();
    QTest::newRow("a web address") << QVariant(QUrl("https://example.org/a")) << QByteArray();
    QTest::newRow("a relative path") << QVariant("a/b") << QByteArray();
}

void Shell::localPathKeepsBytes()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    // localPath accepts either a QString or a QUrl inside the variant; encoding its result back to
    // bytes makes the comparison exact.
    QCOMPARE(NativePath::encode(localPath(value)), expected);
}

void Shell::requestFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("expected");

    const auto file = [](const QString &path) { return fileUrl(path); };
    const QString latin = NativePath::decode(latinName);
    QTest::newRow("nothing") << QStringList() << Request{Request::Kind::activate, {}};
    QTest::newRow("a path") << QStringList{"/a/b.txt"}
                            << Request{Request::Kind::open, {file("/a/b.txt")}};
    // Relative arguments are resolved against the working folder passed in requestFromArguments,
    // /work/dir, and cleaned, so "../c d" becomes /work/c d.
    QTest::newRow("relative paths, cleaned")
        << QStringList{"b.txt", "../c d"}
        << Request{Request::Kind::open, {file("/work/dir/b.txt"), file("/work/c d")}};
    // A colon that is not followed by "//" does not make an address, so this stays a relative file
    // name.
    QTest::newRow("a relative name with a colon")
        << QStringList{"Meeting:notes.txt"}
        << Request{Request::Kind::open, {file("/work/dir/Meeting:notes.txt")}};
    QTest::newRow("a name's bytes")
        << QStringList{latin} << Request{Request::Kind::open, {file("/work/dir/" + latin)}};
    QTest::newRow("a file URL") << QStringList{"file:///a/b%20c.txt"}
                                << Request{Request::Kind::open, {file("/a/b c.txt")}};
    // An uppercase scheme and a single percent-encoded Latin-1 byte must give the same bytes as
    // the decoded latin name.
    QTest::newRow("a file URL's bytes") << QStringList{"FILE:///a/Caf%E9.txt"}
                                        << Request{Request::Kind::open, {file("/a/" + latin)}};
    QTest::newRow("an address of another kind, kept to be answered")
        << QStringList{"sftp://host/Notes.txt"}
        << Request{Request::Kind::open, {QUrl("sftp://host/Notes.txt")}};
    QTest::newRow("the service, an address of another kind")
        << QStringList{"--service", "SMB://host/share/a b"}
        << Request{Request::Kind::service, {QUrl("SMB://host/share/a b")}};
    QTest::newRow("a colon without the address form is a path")
        << QStringList{"notes:/x", "a:b//c", "9p://x"}
        << Request{Request::Kind::open,
                   {file("/work/dir/notes:/x"), file("/work/dir/a:b/c"), file("/work/dir/9p:/x")}};
    // A file URL for another host yields no URL, yet the kind stays open rather than falling back
    // to activate.
    QTest::newRow("another machine's file: nothing usable")
        << QStringList{"file://server/x"} << Request{Request::Kind::open, {}};
    QTest::newRow("own options and empty arguments are no items")
        << QStringList{"-snapshot", "", "b.txt"}
        << Request{Request::Kind::open, {file("/work/dir/b.txt")}};
    // Kind activate is chosen only when no argument is left after options and empty strings are
    // dropped.
    QTest::newRow("only own options and empty arguments")
        << QStringList{"", "-snapshot"} << Request{Request::Kind::activate, {}};
    QTest::newRow("the service") << QStringList{"--service", "/a"}
                                 << Request{Request::Kind::service, {file("/a")}};
    // After --service the kind is service even when the argument that follows is empty and gives
    // no URL.
    QTest::newRow("the service, empty")
        << QStringList{"--service", ""} << Request{Request::Kind::service, {}};
}

void Shell::requestFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(Request, expected);
    // The working folder is passed in rather than read from the process, so the expected URLs can
    // name it.
    const Request request = InstanceChannel::requestFrom(arguments, QStringLiteral("/work/dir"));
    QCOMPARE(request.kind, expected.kind);
    // Compared as bytes: QUrl's own comparison could not tell the two look-alike names apart
    // once shown.
    QStringList paths, expectedPaths;
    // toEncoded gives the percent-encoded bytes, and fromLatin1 keeps each byte as one character,
    // so different bytes never compare equal.
    for (const QUrl &url : request.urls)
        paths.append(QString::fromLatin1(url.toEncoded()));
    for (const QUrl &url : expected.urls)
        expectedPaths.append(QString::fromLatin1(url.toEncoded()));
    QCOMPARE(paths, expectedPaths);
}

void Shell::runtimeFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("takesRuntime");

    // The row names how the test prepares XDG_RUNTIME_DIR: private is this user's 0700 folder,
    // empty unsets the variable, open makes the folder 0755, foreign gives it to another owner,
    // and link reaches it through a symbolic link. Only the first expects the runtime folder to be
    // taken.
    QTest::newRow("private: taken") << "private" << true;
    QTest::newRow("unset: the temporary folder") << "" << false;
    QTest::newRow("readable by others") << "open" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("a link to a private folder") << "link" << false;
}

void Shell::runtimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, takesRuntime);
    // Changing a folder's owner to another user takes privilege, so that row runs only as root.
    if (runtime == u"foreign" && ::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    TestSupport::TempTree tree;
    // The temporary folder is private too, so the fallback folder can be made inside it.
    const QString temp = privateFolder(tree, "tmp");
    const QString folder = privateFolder(tree, "private");
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray previousTemp = qgetenv("TMPDIR");
    // qScopeGuard restores both variables when the function returns, including the early returns
    // that a failed QVERIFY causes.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
        qputenv("TMPDIR", previousTemp);
    });
    qputenv("TMPDIR", QFile::encodeName(temp));
    QString given = folder;
    if (runtime == u"open") {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    } else if (runtime == u"foreign") {
        // Hands the folder to a different user and group id, which the channel must notice.
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    } else if (runtime == u"link") {
        given = tree.path("link");
        // On Unix QFile::link makes a symbolic link; the link itself is given, not the folder it
        // points to.
        QVERIFY(QFile::link(folder, given));
    }
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));

    // The fallback is a per-user folder under TMPDIR; for an effective uid of 1000 it is
    // <temp>/yestercopy-1000.
    const QString own = temp + QStringLiteral("/yestercopy-%1").arg(::geteuid());
    QCOMPARE(InstanceChannel::runtimeFolder(), takesRuntime ? folder : own);
    if (!takesRuntime) {
        struct stat info;
        // lstat examines the path itself without following a link, so a link put in place of the
        // folder would show up here; its permission bits must be exactly 0700.
        QVERIFY(::lstat(QFile::encodeName(own).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    // Another user who made the folder in the temporary folder first does not get our socket.
    if (runtime == u"foreign") {
        // With the runtime variable unset and the fallback now owned by another user, no usable
        // folder is left: runtimeFolder gives an empty string, and a channel built without a
        // folder can neither claim nor listen.
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
        QCOMPARE(InstanceChannel::runtimeFolder(), QString());
        InstanceChannel channel;
        QVERIFY(!channel.claim());
        QVERIFY(!channel.listen());
    }
}

void Shell::handOver()
{
    TestSupport::TempTree tree;
    const QString folder = privateFolder(tree, "runtime");
    InstanceChannel sender(folder);
    // Nobody listens yet, so within 500 ms the hand-over finds no instance and returns nullopt.
    QCOMPARE(sender.handOver({Request::Kind::activate, {}}, 500), std::nullopt);

    // A socket left by a run that was killed: the holder of the lock replaces it.
    {
        // An empty regular file at the socket's path; the scope closes it before the running
        // channel claims.
        QFile stale(folder + "/yestercopy.socket");
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    InstanceChannel running(folder);
    QList<Request> received;
    // The handler's text goes back to the sender as the HandOver's message: empty for a request
    // with URLs, a reason for one without.
    running.handler = [&received](const Request &request) {
        received.append(request);
        return request.urls.isEmpty() ? QStringLiteral("nothing to open") : QString();
    };
    // Claiming must come before listening; the claim is what allows the stale file to be replaced.
    QVERIFY(running.claim());
    QVERIFY(running.listen());
    // Only this user may connect.
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(folder + "/yestercopy.socket").constData(), &info) == 0);
    // The group and other permission bits must all be clear.
    QCOMPARE(info.st_mode & 077, 0u);

    // A second channel cannot become the instance: it hands over, and its request arrives
    // with the bytes of its names. The sender waits for the answer, so it runs on a thread of
    // its own here.
    QVERIFY(!sender.claim());
    const Request request{Request::Kind::service,
                          {fileUrl(NativePath::decode("/a b/" + latinName)),
                           fileUrl(NativePath::decode("/a b/" + lookAlikeName))}};
    // The sender blocks until it is answered, while this thread must stay free for the running
    // channel to serve the connection.
    QFuture<std::optional<HandOver>> reply =
        QtConcurrent::run([&sender, request] { return sender.claimOrHandOver(request); });
    // A default HandOver means the request was taken without a message.
    QCOMPARE(TestSupport::waitFor(reply), HandOver{});
    QCOMPARE(received.size(), 1);
    // value(0) returns an empty QUrl when the list is short, so a missing URL fails the comparison
    // instead of reading past the end.
    QCOMPARE(NativePath::encode(pathOfFileUrl(received.first().urls.value(0))),
             "/a b/" + latinName);
    QCOMPARE(NativePath::encode(pathOfFileUrl(received.first().urls.value(1))),
             "/a b/" + lookAlikeName);
    reply = QtConcurrent::run([&sender] {
        return sender.claimOrHandOver({Request::Kind::service, {}});
    });
    // The request carries no URLs, so the handler's reason comes back in the HandOver.
    QCOMPARE(TestSupport::waitFor(reply), HandOver{QStringLiteral("nothing to open")});
    // The sender never claimed, so it is expected to be unable to listen.
    QVERIFY(!sender.listen());
}

void Shell::handOverWaitsForAStartingInstance()
{
    // The first launch holds the lock but is not listening yet: a later one waits for it and
    // does not become a second instance.
    TestSupport::TempTree tree;
    const QString folder = privateFolder(tree, "runtime");
    InstanceChannel running(folder);
    bool handled = false;
    running.handler = [&handled](const Request &) {
        handled = true;
        return QString();
    };
    QVERIFY(running.claim());
    InstanceChannel later(folder);
    QFuture<std::optional<HandOver>> reply = QtConcurrent::run([&later] {
        return later.claimOrHandOver({Request::Kind::activate, {}});
    });
    // For 500 ms the instance holds the lock but does not listen, and the later launch must still
    // be waiting.
    QTest::qWait(500);
    QVERIFY(!reply.isFinished());
    // As soon as the instance listens, the waiting launch connects and is served.
    QVERIFY(running.listen());
    QCOMPARE(TestSupport::waitFor(reply), HandOver{});
    QVERIFY(handled);
    // After handing over, the later channel is expected not to be guarded.
    QVERIFY(!later.isGuarded());

    // One that does not answer is given up on, with a reason (here the instance's thread is
    // the one that waits).
    InstanceChannel silent(folder);
    // Here this thread blocks inside claimOrHandOver, so the running channel, on the same thread,
    // cannot answer; after 500 ms the call gives up with the reason and false.
    QCOMPARE(
        silent.claimOrHandOver({Request::Kind::activate, {}}, 500),
        (HandOver{QStringLiteral("Yestercopy is already running but does not answer."), false}));
}

void Shell::idleConnectionsAreDropped()
{
    TestSupport::TempTree tree;
    const QString folder = privateFolder(tree, "runtime");
    InstanceChannel running(folder);
    running.handler = [](const Request &) { return QString(); };
    QVERIFY(running.claim());
    QVERIFY(running.listen());

    // More connections than are served that send nothing, and one that sends half a request.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Opens twenty more connections than the channel serves at once, so the limit is exceeded.
    for (int i = 0; i < InstanceChannel::maxConnections + 20; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(folder + "/yestercopy.socket");
        QVERIFY(idle.back()->waitForConnected(1'000));
    }
    // The explicit length 8 is needed: the literal holds zero bytes, which would end the array at
    // the first one if it were read as a C string.
    idle.front()->write(QByteArray("\0\0\0\x10half", 8));
    QVERIFY(idle.front()->waitForBytesWritten(1'000));

    // A launch still gets its answer, and no connection outlives the limit.
    InstanceChannel later(folder);
    QFuture<std::optional<HandOver>> reply = QtConcurrent::run([&later] {
        return later.claimOrHandOver({Request::Kind::activate, {}});
    });
    // The launch is still answered despite the flood of idle connections.
    QCOMPARE(TestSupport::waitFor(reply), HandOver{});
    // Every idle socket must be disconnected within three times the idle limit, the half request
    // included.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.cbegin(), idle.cend(),
                                         [](const auto &socket) {
                                             return socket->state() ==
                                                    QLocalSocket::UnconnectedState;
                                         }),
                             InstanceChannel::idleLimitMs * 3);
}

void Shell::handOverRefusesOtherUsers()
{
    if (::geteuid() != 0)
        QSKIP("Connecting as another user needs root");
    TestSupport::TempTree tree;
    const QString name = tree.path(QStringLiteral("yestercopy.socket"));
    ::chmod(QFile::encodeName(tree.path()).constData(), 0755);
    InstanceChannel running(tree.path());
    bool handled = false;
    running.handler = [&handled](const Request &) {
        handled = true;
        return QString();
    };
    QVERIFY(running.claim());
    QVERIFY(running.listen());
    // Even a socket that another user could open is not served to them: a child process of
    // another user connects and sends a well-formed request.
    ::chmod(QFile::encodeName(name).constData(), 0777);
    QByteArray message;
    {
        // The message is framed as the channel reads it: the kind as an int and the URL list go
        // into an inner byte array, which is streamed again so that it carries its length.
        QDataStream out(&message, QIODevice::WriteOnly);
        QByteArray request;
        QDataStream(&request, QIODevice::WriteOnly)
            << int(Request::Kind::open) << QList<QUrl>{QUrl::fromLocalFile("/x")};
        out << request;
    }
    const QByteArray path = QFile::encodeName(name);
    // The child uses only system calls and _exit, so the test framework's state and Qt's cleanup
    // never run in the copied process. Exit codes: 2 when it cannot change user, 3 when it cannot
    // connect, 4 when it gets a reply, 0 when the connection closes unanswered.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group must be changed first: once setuid has dropped root, setgid is no longer
        // permitted.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path holds, so the zero left by the {}
        // initialisation ends the path.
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
    // WNOHANG with qWaitFor keeps this process's event loop running while it waits, so the server
    // can accept the child and drop it.
    QVERIFY(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10'000));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!handled);
}

void Shell::unansweredLaunchShowsAnAlert()
{
    // An instance that holds the lock and listens but serves nothing, as one stopped with
    // Ctrl+Z: a later launch gives up and says so in an alert, since it may have no terminal.
    TestSupport::TempTree tree;
    const QString folder = privateFolder(tree, "runtime");
    InstanceChannel stopped(folder);
    // The handler would accept anything, so an alert can only come from the request not being
    // served in time.
    stopped.handler = [](const Request &) { return QString(); };
    QVERIFY(stopped.claim());
    QVERIFY(stopped.listen());

    QStringList shown;
    QTimer answer;
    // Every 20 ms the timer looks for an exposed window named alert. It gathers the visible text
    // items breadth-first, saves a picture of the window and closes it, which ends the launch's
    // wait.
    connect(&answer, &QTimer::timeout, this, [&] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            auto *alert = qobject_cast<QQuickWindow *>(window);
            if (!alert || alert->objectName() != u"alert" || !alert->isExposed())
                continue;
            // Stopped at once, so the first alert found is handled only once.
            answer.stop();
            QList<QQuickItem *> items{alert->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeFirst();
                items.append(item->childItems());
                if (item->isVisible() && item->inherits("QQuickText"))
                    shown.append(item->property("text").toString());
            }
            const QDir screens(QCoreApplication::applicationDirPath() + "/screens");
            screens.mkpath(".");
            alert->grabWindow().save(screens.filePath("launch-unanswered.png"));
            alert->close();
        }
    });
    answer.start(20);
    InstanceChannel later(folder);
    // 200 ms is how long the launch waits for an answer before it gives up.
    const std::optional<int> status =
        YestercopyApp::handToRunning(later, {Request::Kind::open, {fileUrl("/a")}}, 200);
    // A launch that gives up returns 1 as its exit status.
    QCOMPARE(status, 1);
    QVERIFY(!later.isGuarded());
    QVERIFY2(shown.contains("Yestercopy is already running but does not answer."),
             qPrintable(shown.join(" | ")));
    QVERIFY(shown.contains("OK"));
}

void Shell::previousVersions_data()
{
    QTest::addColumn<QList<QUrl>>("pasteboard");
    QTest::addColumn<bool>("opens");

    QTest::newRow("empty") << QList<QUrl>() << false;
    QTest::newRow("only web addresses") << QList<QUrl>{QUrl("https://example.org/a.txt")} << false;
    // FIRST and SECOND are placeholders that previousVersions replaces with files on the volume;
    // only the first local URL should open.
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
    // Only the local placeholders are replaced; the web address is left as it is.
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
        // The pasteboard held the volume's copy, yet the opened item is the current file it
        // belongs to.
        QCOMPARE(model->item()->url, first);
    } else {
        QCOMPARE(error, QStringLiteral("Choose a file or folder in Finder first."));
        QVERIFY(!model->item());
    }
}

void Shell::openURLs()
{
    World world;
    const QString latin = world.current(NativePath::decode(latinName), "1");
    const QString lookAlike = world.current(NativePath::decode(lookAlikeName), "22");
    const auto model = world.model();
    setSharedModel(model.get());
    // The sweep returns an already finished future and the service step does nothing, so only
    // openURLs' own work is observed.
    AppDelegate delegate([] { return QtFuture::makeReadyFuture(); }, [] {});
    // An empty list opens nothing.
    delegate.openURLs({});
    QVERIFY(!model->item());
    // The first of several, by its bytes, not the name that reads alike.
    delegate.openURLs({fileUrl(latin), fileUrl(lookAlike)});
    QCOMPARE(NativePath::encode(model->item()->url), NativePath::encode(latin));
    // Asking again for a single file replaces the open item.
    delegate.openURLs({fileUrl(lookAlike)});
    QCOMPARE(NativePath::encode(model->item()->url), NativePath::encode(lookAlike));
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

    // The test finishes this future itself, which decides when the sweep ends.
    QFutureInterface<void> sweeping;
    int sweeps = 0;
    int services = 0;
    AppDelegate delegate(
        [&] {
            ++sweeps;
            // Reported as started before the future is returned, so the delegate sees a sweep that
            // is still running.
            sweeping.reportStarted();
            return sweeping.future();
        },
        [&] { ++services; });
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.launchSetup();
    // Without a shared model the launch runs neither the service setup nor the sweep, and there is
    // nothing more to check.
    QCOMPARE(services, withModel ? 1 : 0);
    QCOMPARE(sweeps, withModel ? 1 : 0);
    if (!withModel)
        return;

    if (openDuringSweep)
        model->openItem(item);
    // Finishing the sweep lets the delegate go on; QTRY_COMPARE keeps the event loop running until
    // launchFinished is emitted once.
    sweeping.reportFinished();
    QTRY_COMPARE(finished.size(), 1);
    // The home status is filled only when no item was opened meanwhile.
    QCOMPARE(model->home().backups.has_value(), !openDuringSweep);
    QCOMPARE(model->item().has_value(), openDuringSweep);
    setSharedModel(nullptr);
}

QTEST_MAIN(Shell)
#include "tst_shell.moc"
