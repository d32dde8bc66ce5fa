/*
 * A Qt list model of the catalogue entries one host shows. The constructor fills it from the
 * process-wide snapshot or from the loader's offline copy. refresh() runs the loader's download on
 * the thread pool and applies the result on the GUI thread. apply() filters a feed with
 * visibleApps(), then setApps() and setSource() notify views only on a real change. data() turns
 * each entry into localized text, links and an accessible description per role.
 */
#include "MoreAppsList.h"

#include "MoreAppsHosts.h"
#include "MoreAppsLanguage.h"
#include "MoreAppsStyle.h"
#include "MoreAppsTexts.h"
#include "MoreAppsValidator.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The last feed any list of this process obtained; read and written on the GUI thread only.
struct Snapshot
{
    // Empty until a sharing list loads an offline feed or any refresh succeeds.
    std::optional<MoreAppsFeed> feed;
    MoreAppsSource source = MoreAppsSource::None;
};

// A function-local static, so the snapshot is built on first use.
Snapshot &snapshot()
{
    static Snapshot shared;
    return shared;
}

} // namespace

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useShared,
                           QObject *parent)
    : QAbstractListModel(parent)
    , m_config(std::move(config))
    , m_loader(std::move(loader))
{
    // The snapshot wins over disk: a sharing list reads no file once an earlier list has stored a
    // feed.
    if (useShared && snapshot().feed) {
        apply(*snapshot().feed, snapshot().source);
        return;
    }
    // Tries the cache file first, then the shipped copy; the source says which one succeeded.
    auto [feed, source] = m_loader.loadOffline();
    // With neither copy readable, the list stays empty with source None.
    if (!feed)
        return;
    apply(*feed, source);
    // Only a sharing list seeds the snapshot, so a list made with useShared false never affects
    // later lists.
    if (useShared)
        snapshot() = {std::move(feed), source};
}

MoreAppsList *MoreAppsList::withDefaults(const MoreAppsConfig &config, QObject *parent)
{
    return new MoreAppsList(config, MoreAppsLoader::withDefaults(), true, parent);
}

QString MoreAppsList::footer() const
{
    return MoreAppsTexts::footer(m_config.isDirect);
}

QString MoreAppsList::seeAllText() const
{
    return MoreAppsTexts::seeAll();
}

QUrl MoreAppsList::seeAllURL(const QString &utmSource)
{
    // Any value isSlug rejects is replaced, so the query always carries a slug.
    const QString source =
        MoreAppsValidator::isSlug(utmSource) ? utmSource : QStringLiteral("mac-app");
    const QUrl url(QLatin1String("https://") + makerSiteHost() + QLatin1String("/mac?utm_source=") +
                       source +
                       QLatin1String("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"),
                   QUrl::StrictMode);
    // The address is built from fixed parts and makerSiteHost(); if it does not parse, the process
    // aborts instead of returning an invalid URL.
    if (!url.isValid())
        qFatal("The see-all address does not parse");
    return url;
}

void MoreAppsList::apply(const MoreAppsFeed &feed, MoreAppsSource source)
{
    // Filtering happens before storing, so m_apps never holds an entry this host must hide.
    setApps(visibleApps(feed.apps));
    setSource(source);
}

QList<MoreAppsEntry> MoreAppsList::visibleApps(const QList<MoreAppsEntry> &entries) const
{
    QList<MoreAppsEntry> visible;
    for (const MoreAppsEntry &entry : entries) {
        if (entry.id == m_config.thisApp)
            continue;
        // The bundle identifiers are compared only when both are present: a config without
        // bundleID skips this test.
        if (entry.bundleId && m_config.bundleID && *entry.bundleId == *m_config.bundleID)
            continue;
        // A host that is not direct keeps App Store entries only.
        if (!m_config.isDirect && !entry.isAppStore())
            continue;
        visible.append(entry);
    }
    return visible;
}

QFuture<void> MoreAppsList::refresh()
{
    // With the network disallowed or no application object, the result is a finished future and
    // nothing changes.
    if (!m_config.allowsNetwork || !QCoreApplication::instance())
        return QtFuture::makeReadyFuture();
    // The list may be deleted before the download ends; the QPointer then reads null and only the
    // snapshot is updated.
    QPointer<MoreAppsList> self(this);
    return QtFuture::makeReadyFuture()
        .then(QtFuture::Launch::Async, [loader = m_loader] { return loader.refresh(); })
        .unwrap()
        .then(QCoreApplication::instance(), [self](const std::optional<MoreAppsFeed> &feed) {
            if (!feed)
                return;
            if (self)
                self->apply(*feed, MoreAppsSource::Network);
            // Later lists that take the snapshot report Cache, while this list shows Network.
            snapshot() = {*feed, MoreAppsSource::Cache};
        });
}

// Fire and forget: the refresh future is discarded.
void MoreAppsList::appear()
{
    (void)refresh();
}

int MoreAppsList::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant MoreAppsList::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, out-of-range and child indices, so the at() below is always in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MoreAppsEntry &entry = m_apps.at(index.row());
    // The language is read on every call, so a new language shows up the next time a view asks.
    const QString language = MoreAppsLanguage::current();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.localizedName(language);
    case IdRole:
        return entry.id;
    case DetailRole:
    case Qt::ToolTipRole:
        return entry.localizedDetail(language);
    case GlyphRole:
        return MoreAppsStyle::iconGlyph(entry.symbol);
    case TintRole:
        return tintColor(entry.tint);
    case LinkRole:
        // An entry without a link gives an empty URL here, and false under HasLinkRole.
        return entry.linkURL(m_config.utmSource).value_or(QUrl());
    case HasLinkRole:
        return entry.linkURL(m_config.utmSource).has_value();
    // The checks run in order: App Store first, then the maker's site, otherwise a browser.
    case AccessibleNameRole: {
        const QString name = entry.localizedName(language);
        if (entry.isAppStore())
            return MoreAppsTexts::opensInAppStore(name, language);
        if (entry.isMakerSite())
            return MoreAppsTexts::opensOnMakerSite(name, language);
        return MoreAppsTexts::opensInBrowser(name, language);
    }
    default:
        return {};
    }
}

// These are the names QML delegates use; Display and ToolTip roles have none.
QHash<int, QByteArray> MoreAppsList::roleNames() const
{
    return {
        {IdRole, "appId"},        {NameRole, "name"},
        {DetailRole, "detail"},   {GlyphRole, "glyph"},
        {TintRole, "tint"},       {LinkRole, "link"},
        {HasLinkRole, "hasLink"}, {AccessibleNameRole, "accessibleName"},
    };
}

void MoreAppsList::setApps(QList<MoreAppsEntry> apps)
{
    // An identical list causes no reset and no signal, so a refresh that returns the same feed
    // costs views nothing.
    if (apps == m_apps)
        return;
    // Every change is a full reset, not row insertions or removals.
    beginResetModel();
    m_apps = std::move(apps);
    endResetModel();
    emit appsChanged();
}

void MoreAppsList::setSource(MoreAppsSource source)
{
    // The same rule applies here: sourceChanged is emitted only on a real change.
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
}
