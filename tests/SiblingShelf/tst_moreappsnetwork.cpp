/*
 * Runs MoreAppsLoader and MoreAppsNetwork::transport against a real HTTPS server on the loopback
 * address. The server uses a throwaway certificate made with the openssl command line tool and
 * trusted only through this process's default TLS configuration. The certificate is made once in
 * initTestCase, while a new server and cache folder are made in init for each test and dropped in
 * cleanup. Each test sets the server's respond callback, drives a refresh or a single transport
 * call, and checks the result, the cache file and the raw requests the server recorded. The timing
 * tests measure the pause and total transfer limits from outside.
 */
#include "MoreAppsLoader.h"
#include "MoreAppsNetwork.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QByteArray feedBody()
{
    const QJsonObject app{
        {"id", "alpha"},   {"name", "Alpha"}, {"detail", "Does alpha things."},
        {"symbol", "doc"}, {"tint", "red"},   {"url", "https://apps.apple.com/app/alpha"},
    };
    return QJsonDocument(QJsonObject{{"schema", 1}, {"apps", QJsonArray{app}}}).toJson();
}

// Builds a raw HTTP/1.1 response with an exact Content-Length and Connection: close. Extra header
// lines must each end in CRLF, because a bare CRLF follows them to end the head.
QByteArray httpResponse(const QByteArray &status, const QByteArray &body,
                        const QByteArray &headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// A small HTTPS server on the loopback address; each request is answered by `respond`.
class LoopbackServer : public QTcpServer
{
public:
    using Respond = std::function<void(QSslSocket *, const QByteArray &request)>;

    LoopbackServer(QSslCertificate certificate, QSslKey key)
        : m_certificate(std::move(certificate))
        , m_key(std::move(key))
    {}

    // When respond is unset, the request is recorded but never answered; serverThatNeverAnswers
    // relies on this.
    Respond respond;
    // One entry per request head, added once its terminating blank line has arrived.
    QList<QByteArray> requests;

    [[nodiscard]] QString address(const QString &host, const QString &path) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(serverPort()).arg(path);
    }

protected:
    // Each connection gets its own TLS socket with the server key; peer verification is off
    // because the client sends no certificate. The buffer is shared across readyRead calls, and a
    // request counts as complete at its first blank line. Any body is ignored, which is fine for
    // the GET requests these tests send. The socket deletes itself on disconnect.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QByteArray request = *buffer;
            buffer->clear();
            requests.append(request);
            if (respond)
                respond(socket, request);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// Closes the socket after writing, which matches the Connection: close header that httpResponse
// adds.
void reply(QSslSocket *socket, const QByteArray &response)
{
    socket->write(response);
    socket->disconnectFromHost();
}

// Returns the trimmed value of the first header whose name matches in any letter case, or an empty
// array. Splitting on '\n' leaves a trailing '\r', which trimmed() removes.
QByteArray requestHeader(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class TestMoreAppsNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadsAndStoresValidators();
    void notModified();
    void notFound();
    void redirectToAnotherHost();
    void redirectToPlainScheme();
    void redirectOnTheSameHost();
    void serverThatNeverAnswers();
    void transferThatNeverEnds();
    void bodyOverTheLimit();
    void keepsNoCookies();
    void refusesAnUntrustedCertificate();

private:
    // The default path is the one the redirect tests treat as the real feed.
    [[nodiscard]] MoreAppsLoader
    loader(const QString &path = QStringLiteral("/mac/more-apps.json"));
    [[nodiscard]] QByteArray cached() const;
    [[nodiscard]] bool makeCertificate(const QString &name, QSslCertificate &certificate,
                                       QSslKey &key);

    TestSupport::TempTree m_keys;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<TestSupport::TempTree> m_cache;
};

// Makes a self-signed P-256 certificate, valid for two days, whose subjectAltName covers both
// localhost and 127.0.0.1. It allows openssl 30 s, logs its stderr on failure, and returns false
// if either file is missing or does not parse.
bool TestMoreAppsNetwork::makeCertificate(const QString &name, QSslCertificate &certificate,
                                          QSslKey &key)
{
    const QString keyPath = m_keys.path(name + ".key");
    const QString certificatePath = m_keys.path(name + ".pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", keyPath, "-out", certificatePath, "-days", "2", "-subj",
                   "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0) {
        qWarning() << openssl.readAllStandardError();
        return false;
    }
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    key = QSslKey(keyFile.readAll(), QSsl::Ec);
    certificate = QSslCertificate(certificateFile.readAll());
    return !key.isNull() && !certificate.isNull();
}

void TestMoreAppsNetwork::initTestCase()
{
    REQUIRE_INSTALLED(QSslSocket::supportsSsl(), "This Qt has no TLS backend (OpenSSL)");
    QVERIFY(m_keys.isValid());
    QVERIFY(makeCertificate(QStringLiteral("server"), m_certificate, m_key));
    // Trust the test's own certificate in this process only; verification stays on.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Listens on the IPv4 loopback address on a port the system picks.
void TestMoreAppsNetwork::init()
{
    m_server = std::make_unique<LoopbackServer>(m_certificate, m_key);
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_cache = std::make_unique<TestSupport::TempTree>();
}

// Destroying the server also destroys its sockets, which are its children, so no connection
// outlives the test.
void TestMoreAppsNetwork::cleanup()
{
    m_server.reset();
    m_cache.reset();
}

MoreAppsLoader TestMoreAppsNetwork::loader(const QString &path)
{
    return {QUrl(m_server->address(QStringLiteral("127.0.0.1"), path)),
            m_cache->path(QStringLiteral("MoreApps")), [] { return std::optional<QByteArray>(); },
            [] { return QDateTime::currentDateTimeUtc(); }, &MoreAppsNetwork::transport};
}

QByteArray TestMoreAppsNetwork::cached() const
{
    QFile file(m_cache->path(QStringLiteral("MoreApps/more-apps.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// On a first refresh no validators are stored, so no If-None-Match goes out. The body is cached
// byte for byte, and both response validators land in the meta file.
void TestMoreAppsNetwork::downloadsAndStoresValidators()
{
    m_server->respond = [](QSslSocket *socket, const QByteArray &) {
        reply(socket, httpResponse("200 OK", feedBody(),
                                   "Content-Type: application/json\r\nETag: \"v1\"\r\n"
                                   "Last-Modified: Mon, 06 May 2024 07:00:00 GMT\r\n"));
    };
    const MoreAppsLoader catalogue = loader();
    QCOMPARE(TestSupport::waitFor(catalogue.refresh()), MoreAppsValidator::decode(feedBody()));
    QCOMPARE(cached(), feedBody());

    QFile metaFile(catalogue.metaFilePath());
    QVERIFY(metaFile.open(QIODevice::ReadOnly));
    const std::optional<MoreAppsLoader::Meta> meta =
        MoreAppsLoader::Meta::fromJson(metaFile.readAll());
    QVERIFY(meta);
    QCOMPARE(meta->etag, std::optional<QString>("\"v1\""));
    QCOMPARE(meta->lastModified, std::optional<QString>("Mon, 06 May 2024 07:00:00 GMT"));

    QCOMPARE(m_server->requests.size(), 1);
    const QByteArray &request = m_server->requests.first();
    QVERIFY(request.startsWith("GET /mac/more-apps.json HTTP/1.1\r\n"));
    QCOMPARE(requestHeader(request, "Accept"), QByteArray("application/json"));
    QVERIFY(requestHeader(request, "If-None-Match").isEmpty());
}

// The first refresh stores ETag "v1". The rewritten meta moves checkedAt two days back, so the
// second refresh is due and sends that tag. The 304 yields no feed but keeps the cached body, and
// the stamped check time makes the next refresh not due.
void TestMoreAppsNetwork::notModified()
{
    m_server->respond = [](QSslSocket *socket, const QByteArray &request) {
        if (requestHeader(request, "If-None-Match") == "\"v1\"")
            reply(socket, httpResponse("304 Not Modified", {}, "ETag: \"v1\"\r\n"));
        else
            reply(socket, httpResponse("200 OK", feedBody(), "ETag: \"v1\"\r\n"));
    };
    const MoreAppsLoader catalogue = loader();
    QVERIFY(TestSupport::waitFor(catalogue.refresh()));

    // Make the next attempt due, keeping the validators.
    MoreAppsLoader::Meta meta{QStringLiteral("\"v1\""), std::nullopt,
                              QDateTime::currentDateTimeUtc().addDays(-2)};
    catalogue.saveMeta(meta);
    QVERIFY(!TestSupport::waitFor(catalogue.refresh()));
    QCOMPARE(m_server->requests.size(), 2);
    QCOMPARE(requestHeader(m_server->requests.at(1), "If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(cached(), feedBody());
    QVERIFY(!catalogue.isDue());
}

void TestMoreAppsNetwork::notFound()
{
    m_server->respond = [](QSslSocket *socket, const QByteArray &) {
        reply(socket, httpResponse("404 Not Found", feedBody()));
    };
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(cached(), QByteArray("<missing>"));
}

// The Location names "localhost": it is the same machine, but it counts as another host, so the
// refresh fails and nothing is cached.
void TestMoreAppsNetwork::redirectToAnotherHost()
{
    LoopbackServer *server = m_server.get();
    m_server->respond = [server](QSslSocket *socket, const QByteArray &request) {
        if (request.startsWith("GET /mac/more-apps.json "))
            reply(socket,
                  httpResponse("302 Found", {},
                               "Location: " + server->address("localhost", "/elsewhere").toUtf8() +
                                   "\r\n"));
        else
            reply(socket, httpResponse("200 OK", feedBody()));
    };
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(cached(), QByteArray("<missing>"));
}

// The redirect keeps the address but drops to plain http; the refresh yields nothing and no cache
// file appears.
void TestMoreAppsNetwork::redirectToPlainScheme()
{
    LoopbackServer *server = m_server.get();
    m_server->respond = [server](QSslSocket *socket, const QByteArray &) {
        const QByteArray plain =
            server->address("127.0.0.1", "/plain").toUtf8().replace("https:", "http:");
        reply(socket, httpResponse("301 Moved Permanently", {}, "Location: " + plain + "\r\n"));
    };
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(cached(), QByteArray("<missing>"));
}

// A relative Location resolves against the same host, so two requests arrive and the feed from the
// second is cached.
void TestMoreAppsNetwork::redirectOnTheSameHost()
{
    m_server->respond = [](QSslSocket *socket, const QByteArray &request) {
        if (request.startsWith("GET /old "))
            reply(socket, httpResponse("302 Found", {}, "Location: /mac/more-apps.json\r\n"));
        else
            reply(socket, httpResponse("200 OK", feedBody()));
    };
    QVERIFY(TestSupport::waitFor(loader(QStringLiteral("/old")).refresh()));
    QCOMPARE(m_server->requests.size(), 2);
    QCOMPARE(cached(), feedBody());
}

// With no respond, the refresh ends only when the transfer timeout fires, expected between 4.5 and
// 9 s.
void TestMoreAppsNetwork::serverThatNeverAnswers()
{
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 4'500 && elapsed < 9'000, qPrintable(QString::number(elapsed)));
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(cached(), QByteArray("<missing>"));
}

void TestMoreAppsNetwork::transferThatNeverEnds()
{
    // A byte every second never trips the pause limit; the whole transfer is cut at 10 s.
    m_server->respond = [](QSslSocket *socket, const QByteArray &) {
        // Promises 100 000 bytes, so the response can never complete before the total limit.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // The timer is a child of the socket, so it stops when the socket is deleted.
        auto *drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(1'000);
    };
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 9'500 && elapsed < 14'000, qPrintable(QString::number(elapsed)));
}

// A body longer than maxBytes fails the refresh. A direct transport call also reports an error, so
// the limit is enforced during the download itself.
void TestMoreAppsNetwork::bodyOverTheLimit()
{
    QByteArray body = feedBody();
    body.append(QByteArray(MoreAppsValidator::maxBytes, ' '));
    m_server->respond = [body](QSslSocket *socket, const QByteArray &) {
        reply(socket, httpResponse("200 OK", body));
    };
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(cached(), QByteArray("<missing>"));

    QNetworkRequest request(QUrl(m_server->address("127.0.0.1", "/big")));
    const MoreAppsTransportResult result =
        TestSupport::waitFor(MoreAppsNetwork::transport(request));
    QVERIFY(std::holds_alternative<MoreAppsTransportError>(result));
}

// Two direct transport calls: the second request carries no Cookie header, so the Set-Cookie from
// the first was not kept.
void TestMoreAppsNetwork::keepsNoCookies()
{
    m_server->respond = [](QSslSocket *socket, const QByteArray &) {
        reply(socket, httpResponse("200 OK", "{}", "Set-Cookie: visitor=42; Path=/\r\n"));
    };
    QNetworkRequest request(QUrl(m_server->address("127.0.0.1", "/cookie")));
    for (int i = 0; i < 2; ++i) {
        const MoreAppsTransportResult result =
            TestSupport::waitFor(MoreAppsNetwork::transport(request));
        const auto *response = std::get_if<MoreAppsResponse>(&result);
        QVERIFY(response);
        QCOMPARE(response->statusCode, std::optional(200));
        QCOMPARE(response->body, QByteArray("{}"));
    }
    QCOMPARE(m_server->requests.size(), 2);
    QVERIFY(requestHeader(m_server->requests.at(1), "Cookie").isEmpty());
}

// Replaces the server from init with one whose certificate is not trusted. The TLS handshake fails
// before any HTTP request arrives, so nothing is recorded.
void TestMoreAppsNetwork::refusesAnUntrustedCertificate()
{
    QSslCertificate stranger;
    QSslKey strangerKey;
    QVERIFY(makeCertificate(QStringLiteral("stranger"), stranger, strangerKey));
    m_server = std::make_unique<LoopbackServer>(stranger, strangerKey);
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_server->respond = [](QSslSocket *socket, const QByteArray &) {
        reply(socket, httpResponse("200 OK", feedBody()));
    };
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QVERIFY(m_server->requests.isEmpty());
}

QTEST_GUILESS_MAIN(TestMoreAppsNetwork)
#include "tst_moreappsnetwork.moc"
