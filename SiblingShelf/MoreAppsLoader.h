#pragma once

#include "MoreAppsFeed.h"
#include "MoreAppsNetwork.h"
#include "MoreAppsSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

/// Gets the catalogue from the cache folder, the shipped copy or the maker's site. A plain
/// value: each field can be replaced. Its operations never fail; they yield a feed or nothing.
struct MoreAppsLoader
{
    /// What is remembered about the last download.
    struct Meta
    {
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        /// When the last download attempt began.
        std::optional<QDateTime> checkedAt;

        bool operator==(const Meta &) const = default;

        /// One JSON object with the present fields; the date in seconds since
        /// 2001-01-01 00:00:00 UTC.
        [[nodiscard]] QByteArray toJson() const;
        /// The meta in `data`; nothing when it is not exactly that shape.
        [[nodiscard]] static std::optional<Meta> fromJson(const QByteArray &data);
    };

    using Bundled = std::function<std::optional<QByteArray>()>;
    using Clock = std::function<QDateTime()>;

    QUrl feedURL;
    /// An absolute folder path.
    QString cacheDirectory;
    Bundled bundled;
    Clock now;
    MoreAppsTransport transport;

    static constexpr double requestTimeout = 5.0;
    static constexpr double checkInterval = 86'400.0;
    static inline const QString cacheFileName = QStringLiteral("more-apps.json");
    static inline const QString metaFileName = QStringLiteral("more-apps.meta.json");

    /// "https://" + the maker's host + "/mac/more-apps.json", made once per process.
    [[nodiscard]] static QUrl defaultFeedURL();
    /// <user cache folder or temp>/<application identifier or "SiblingShelf">/MoreApps; the
    /// folders are not created here.
    [[nodiscard]] static QString defaultCacheDirectory();
    /// The catalogue shipped in the module's resources; absent if it cannot be read.
    [[nodiscard]] static std::optional<QByteArray> defaultBundled();
    /// A loader with every default: the address and folder above, the shipped copy, the
    /// current time and `MoreAppsNetwork::transport`.
    [[nodiscard]] static MoreAppsLoader withDefaults();
    /// The running application's reverse-DNS identifier (its desktop file name), if it set one.
    [[nodiscard]] static std::optional<QString> applicationIdentifier();

    /// The cached copy, if it reads and validates.
    [[nodiscard]] std::optional<MoreAppsFeed> loadCache() const;
    /// The shipped copy, if there is one and it validates.
    [[nodiscard]] std::optional<MoreAppsFeed> loadBundled() const;
    /// The cached copy, else the shipped copy, else nothing, with where it came from.
    [[nodiscard]] std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> loadOffline() const;
    /// Whether a download attempt is due: no readable check time, one at least a day old, or
    /// one in the future.
    [[nodiscard]] bool isDue() const;
    /// Stores the meta file atomically; failures are ignored.
    void saveMeta(const Meta &meta) const;
    /// Downloads the feed when due, conditionally while a usable cached copy exists. Yields the
    /// new, validated feed (already stored in the cache when possible), or nothing: not due, not
    /// modified, or any failure. The check time is stored before the request is made. File work
    /// runs on the calling thread until the request and on the thread pool after it.
    [[nodiscard]] QFuture<std::optional<MoreAppsFeed>> refresh() const;

    [[nodiscard]] QString cacheFilePath() const;
    [[nodiscard]] QString metaFilePath() const;

private:
    [[nodiscard]] std::optional<Meta> readMeta() const;
    [[nodiscard]] std::optional<MoreAppsFeed> accept(const MoreAppsTransportResult &result,
                                                     Meta meta) const;
};
