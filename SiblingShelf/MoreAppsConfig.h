#pragma once

#include <QString>

#include <optional>

/// How a host application describes itself to the catalogue.
struct MoreAppsConfig
{
    /// The host's own catalogue identifier; its entry is hidden.
    QString thisApp;
    /// The tracking source put into links to the maker's site.
    QString utmSource;
    /// True: every allowed kind of link and the see-all row; false: App Store links only.
    bool isDirect = true;
    /// The host's application identifier; an entry with the same `bundleId` is hidden.
    std::optional<QString> bundleID;
    /// False: the list never downloads and shows only what is on disk.
    bool allowsNetwork = true;

    MoreAppsConfig() = default;
    /// An absent `utmSource` becomes `thisApp`.
    MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect,
                   std::optional<QString> bundleID, bool allowsNetwork)
        : thisApp(std::move(thisApp))
        , utmSource(utmSource.value_or(this->thisApp))
        , isDirect(isDirect)
        , bundleID(std::move(bundleID))
        , allowsNetwork(allowsNetwork)
    {}

    bool operator==(const MoreAppsConfig &) const = default;
};
