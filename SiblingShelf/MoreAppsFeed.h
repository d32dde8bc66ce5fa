#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

/// One application of the catalogue, as the feed describes it.
struct MoreAppsEntry
{
    /// Per-language overrides; an absent field falls back to the entry's own.
    struct Localized
    {
        std::optional<QString> name;
        std::optional<QString> detail;

        bool operator==(const Localized &) const = default;
        [[nodiscard]] QJsonObject toJson() const;
    };

    QString id;
    QString name;
    QString detail;
    QString symbol;
    QString tint;
    QString url;
    std::optional<QString> bundleId;
    std::optional<QMap<QString, Localized>> localized;

    bool operator==(const MoreAppsEntry &) const = default;

    /// The entry in the feed's own keys, optional keys left out when absent.
    [[nodiscard]] QJsonObject toJson() const;

    /// Whether the link goes to the App Store's web pages.
    [[nodiscard]] bool isAppStore() const;
    /// Whether the link goes to the maker's site (bare or "www." host).
    [[nodiscard]] bool isMakerSite() const;
    /// The name in `language` when the entry has an override for it, else its own name.
    [[nodiscard]] QString localizedName(const QString &language) const;
    /// The description in `language` when the entry has an override for it, else its own.
    [[nodiscard]] QString localizedDetail(const QString &language) const;
    /// The link to open: a maker-site link carries the tracking query of `utmSource` when that
    /// is a slug; every other link is returned as written. Absent when the link does not parse.
    [[nodiscard]] std::optional<QUrl> linkURL(const QString &utmSource) const;
};

/// The catalogue document.
struct MoreAppsFeed
{
    qint64 schema = 0;
    QList<MoreAppsEntry> apps;

    bool operator==(const MoreAppsFeed &) const = default;

    /// The document in its own keys.
    [[nodiscard]] QJsonObject toJson() const;
};
