/*
 * Gets the catalogue from a cache file, a shipped resource or the network. A small meta file
 * beside the cache records the ETag, Last-Modified and the time of the last attempt. That file
 * gates the daily download and makes the request conditional. refresh() checks isDue(), stores the
 * attempt time and sends the request through the transport. accept() then, on the thread pool,
 * checks the redirect, status and body and writes the cache before the meta. Every file read is
 * capped at the validator's size limit.
 */
#include "MoreAppsLoader.h"

#include "MoreAppsHosts.h"
#include "MoreAppsValidator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <cmath>

namespace {

// checkedAt is stored as seconds from this instant: 2001-01-02 00:00 UTC is stored as 86400.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Reads at most one byte more than any copy may hold: a larger file is refused by the
// validator anyway, and a stray huge file costs no more than that.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte over the limit is enough for the validator to see that the file is too large.
    QByteArray data = file.read(MoreAppsValidator::maxBytes + 1);
    // A failed open or read gives nothing, while an empty file gives an empty array.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool writeAtomically(const QString &path, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // sees the old or the new file, never a partial one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // After a short write, cancelling keeps the previous file.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool readOptionalText(const QJsonObject &object, QLatin1String key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    // A missing or null key succeeds and leaves out unchanged; any other type fails the whole
    // meta.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// A header's value is kept only when it is short printable ASCII.
std::optional<QString> usableHeader(const MoreAppsResponse &response, QByteArrayView name)
{
    const std::optional<QByteArray> value = response.header(name);
    // Empty values, values over 200 bytes and any byte outside 0x20 to 0x7E drop the header.
    if (!value || value->isEmpty() || value->size() > 200)
        return std::nullopt;
    for (const char c : *value) {
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
    }
    return QString::fromLatin1(*value);
}

} // namespace

QByteArray MoreAppsLoader::Meta::toJson() const
{
    QJsonObject object;
    // Absent fields are left out rather than written as null; fromJson treats missing and null
    // alike.
    if (etag)
        object.insert(QLatin1String("etag"), *etag);
    if (lastModified)
        object.insert(QLatin1String("lastModified"), *lastModified);
    if (checkedAt)
        object.insert(QLatin1String("checkedAt"),
                      static_cast<double>(referenceDate().msecsTo(*checkedAt)) / 1000.0);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::Meta::fromJson(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A parse error or a document that is not an object gives nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Meta meta;
    if (!readOptionalText(object, QLatin1String("etag"), meta.etag) ||
        !readOptionalText(object, QLatin1String("lastModified"), meta.lastModified))
        return std::nullopt;
    const QJsonValue checked = object.value(QLatin1String("checkedAt"));
    if (!checked.isUndefined() && !checked.isNull()) {
        if (!checked.isDouble())
            return std::nullopt;
        const double seconds = checked.toDouble();
        // Beyond a few million years the date no longer fits; such a file is not ours.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
            return std::nullopt;
        // The value is rounded to the nearest millisecond.
        meta.checkedAt = referenceDate().addMSecs(std::llround(seconds * 1000.0));
    }
    return meta;
}

QUrl MoreAppsLoader::defaultFeedURL()
{
    // The lambda runs once per process, on the first call.
    static const QUrl url = [] {
        const QUrl made(QLatin1String("https://") + makerSiteHost() +
                            QLatin1String("/mac/more-apps.json"),
                        QUrl::StrictMode);
        if (!made.isValid())
            qFatal("The catalogue's feed address does not parse");
        return made;
    }();
    return url;
}

std::optional<QString> MoreAppsLoader::applicationIdentifier()
{
    const QString name = QGuiApplication::desktopFileName();
    // It names a folder below: only a plain name will do.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." ||
        name == u"..")
        return std::nullopt;
    return name;
}

QString MoreAppsLoader::defaultCacheDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Without a writable cache location, the temporary directory is used.
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString folder = applicationIdentifier().value_or(QStringLiteral("SiblingShelf"));
    return QDir(base).filePath(folder + QLatin1String("/MoreApps"));
}

std::optional<QByteArray> MoreAppsLoader::defaultBundled()
{
    return readSmallFile(QStringLiteral(":/SiblingShelf/more-apps.json"));
}

MoreAppsLoader MoreAppsLoader::withDefaults()
{
    return {defaultFeedURL(), defaultCacheDirectory(), &MoreAppsLoader::defaultBundled,
            [] { return QDateTime::currentDateTimeUtc(); }, &MoreAppsNetwork::transport};
}

QString MoreAppsLoader::cacheFilePath() const
{
    return QDir(cacheDirectory).filePath(cacheFileName);
}

QString MoreAppsLoader::metaFilePath() const
{
    return QDir(cacheDirectory).filePath(metaFileName);
}

std::optional<MoreAppsFeed> MoreAppsLoader::loadCache() const
{
    const std::optional<QByteArray> data = readSmallFile(cacheFilePath());
    if (!data)
        return std::nullopt;
    return MoreAppsValidator::decode(*data);
}

std::optional<MoreAppsFeed> MoreAppsLoader::loadBundled() const
{
    if (!bundled)
        return std::nullopt;
    const std::optional<QByteArray> data = bundled();
    if (!data)
        return std::nullopt;
    return MoreAppsValidator::decode(*data);
}

std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> MoreAppsLoader::loadOffline() const
{
    // A valid cache copy is used even when the shipped copy differs from it.
    if (std::optional<MoreAppsFeed> cached = loadCache())
        return {std::move(cached), MoreAppsSource::Cache};
    if (std::optional<MoreAppsFeed> shipped = loadBundled())
        return {std::move(shipped), MoreAppsSource::Bundled};
    return {std::nullopt, MoreAppsSource::None};
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::readMeta() const
{
    const std::optional<QByteArray> data = readSmallFile(metaFilePath());
    if (!data)
        return std::nullopt;
    return Meta::fromJson(*data);
}

bool MoreAppsLoader::isDue() const
{
    const std::optional<Meta> meta = readMeta();
    // No meta file, one that does not parse, or no checkedAt makes the download due.
    if (!meta || !meta->checkedAt)
        return true;
    const double elapsed = static_cast<double>(meta->checkedAt->msecsTo(now())) / 1000.0;
    // Elapsed time is in seconds: a check 23 hours ago gives 82800, below 86400, so not due. A
    // negative value (the clock moved back) is due.
    return elapsed >= checkInterval || elapsed < 0;
}

void MoreAppsLoader::saveMeta(const Meta &meta) const
{
    // The mkpath result is not checked; if the folder is missing, the write below fails quietly.
    QDir().mkpath(cacheDirectory);
    writeAtomically(metaFilePath(), meta.toJson());
}

QFuture<std::optional<MoreAppsFeed>> MoreAppsLoader::refresh() const
{
    // Builds an already finished future whose single result is nullopt.
    const auto nothing = [] {
        QPromise<std::optional<MoreAppsFeed>> promise;
        QFuture<std::optional<MoreAppsFeed>> future = promise.future();
        promise.start();
        promise.addResult(std::nullopt);
        promise.finish();
        return future;
    };
    if (!isDue())
        return nothing();

    // The attempt counts as the day's even if it then fails: store its time first.
    Meta meta = readMeta().value_or(Meta{});
    meta.checkedAt = now();
    saveMeta(meta);

    QNetworkRequest request(feedURL);
    // Bypasses the network manager's cache and handles cookies manually, so each download comes
    // from the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // requestTimeout is in seconds: 5.0 becomes 5000 ms.
    request.setTransferTimeout(static_cast<int>(requestTimeout * 1000));
    request.setRawHeader("Accept", "application/json");
    // Validators only while there is a usable copy to fall back on after a 304.
    if (loadCache()) {
        if (meta.etag)
            request.setRawHeader("If-None-Match", meta.etag->toLatin1());
        if (meta.lastModified)
            request.setRawHeader("If-Modified-Since", meta.lastModified->toLatin1());
    }
    // checkedAt is already saved, so the next attempt waits for the interval.
    if (!transport)
        return nothing();

    // The loader and the meta (with the new checkedAt) are copied into the pool task. A cancelled
    // transport future turns into "nothing".
    return transport(request)
        .then(QtFuture::Launch::Async,
              [loader = *this, meta](const MoreAppsTransportResult &result) {
                  return loader.accept(result, meta);
              })
        .onCanceled([] { return std::optional<MoreAppsFeed>(); });
}

std::optional<MoreAppsFeed> MoreAppsLoader::accept(const MoreAppsTransportResult &result,
                                                   Meta meta) const
{
    // A transport error, or a response without a status, gives nothing.
    const auto *response = std::get_if<MoreAppsResponse>(&result);
    if (!response || !response->statusCode)
        return std::nullopt;
    // url is the final address after any redirects; an empty one skips the check. Hosts are
    // compared without regard to case.
    if (!response->url.isEmpty()) {
        // A redirect may only stay on the feed's host, over https.
        if (response->url.scheme() != QLatin1String("https") ||
            response->url.host().toLower() != feedURL.host().toLower())
            return std::nullopt;
    }
    // A 304 and every other non-200 status give nothing and leave the cache and its validators as
    // they were.
    if (*response->statusCode != 200)
        return std::nullopt;
    std::optional<MoreAppsFeed> feed = MoreAppsValidator::decode(response->body);
    if (!feed)
        return std::nullopt;
    // When the folder or the cache file cannot be written, the feed is still returned but the meta
    // is not updated, so the validators never describe a body that is not on disk.
    if (!QDir().mkpath(cacheDirectory))
        return feed;
    if (!writeAtomically(cacheFilePath(), response->body))
        return feed;
    // Both validators come from this response only: a header it lacks clears the old value.
    meta.etag = usableHeader(*response, "ETag");
    meta.lastModified = usableHeader(*response, "Last-Modified");
    // The meta is written after the cache, so its validators match the stored body.
    saveMeta(meta);
    return feed;
}
