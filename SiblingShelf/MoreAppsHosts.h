#pragma once

#include <QString>

/// The host names that the catalogue's links are checked against. They are settings (QSettings,
/// group "SiblingShelf") so that a build for another maker or a test can point them elsewhere;
/// the defaults name placeholder hosts under the reserved "example" domain.
struct MoreAppsHosts
{
    /// The maker's web site, bare form, lower case; its "www." form is recognised too. It also
    /// serves the feed and appears in the catalogue's texts.
    QString makerSite;
    /// The App Store's web pages, lower case.
    QString appStore;
    /// The storefront service's apex host, lower case; its subdomains are accepted as well.
    QString storefront;

    bool operator==(const MoreAppsHosts &) const = default;

    /// The hosts in use, read from the settings on first use and kept for the process.
    [[nodiscard]] static MoreAppsHosts current();
    /// Reads the settings again, for a host that changed them while running.
    static void reload();
    /// The values used when a setting is missing or is not a plain host name.
    [[nodiscard]] static MoreAppsHosts defaults();
};

/// The host of the maker's web site in use (`MoreAppsHosts::current().makerSite`).
[[nodiscard]] inline QString makerSiteHost()
{
    return MoreAppsHosts::current().makerSite;
}
/// The host of the App Store's web pages in use.
[[nodiscard]] inline QString appStoreHost()
{
    return MoreAppsHosts::current().appStore;
}
/// The storefront service's apex host in use.
[[nodiscard]] inline QString storefrontHost()
{
    return MoreAppsHosts::current().storefront;
}
