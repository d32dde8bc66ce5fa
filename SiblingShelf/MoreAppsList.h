#pragma once

#include "MoreAppsConfig.h"
#include "MoreAppsFeed.h"
#include "MoreAppsLoader.h"
#include "MoreAppsSource.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// The entries one catalogue view shows. It fills itself at once from what is on disk (or from
/// what an earlier list in this process obtained) and refreshes from the network at most once
/// a day. Lives on the GUI thread. Rows are the entries as filtered for the host, in feed order.
class MoreAppsList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A list is made in C++ with its host's configuration.")
    Q_PROPERTY(QString source READ sourceText NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY appsChanged)
    Q_PROPERTY(bool isDirect READ isDirect CONSTANT)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(QString seeAllText READ seeAllText CONSTANT)
    Q_PROPERTY(QUrl seeAllURL READ seeAllURL CONSTANT)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,           ///< the name in the module language
        DetailRole,         ///< the description in the module language
        GlyphRole,          ///< the icon font glyph of the entry's symbol
        TintRole,           ///< the tile's colour
        LinkRole,           ///< the link to open (with tracking), an empty URL when none
        HasLinkRole,        ///< whether the entry has a link; a row without one is not shown
        AccessibleNameRole, ///< what the row's button says to assistive technology
    };
    Q_ENUM(Role)

    /// Makes a list and fills it at once: from the process-wide snapshot when `useShared` and an
    /// earlier list stored one, else from the cache, else from the shipped copy.
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useShared,
                 QObject *parent = nullptr);
    /// The list a view makes for a configuration: every default loader field, shared snapshot.
    [[nodiscard]] static MoreAppsList *withDefaults(const MoreAppsConfig &config,
                                                    QObject *parent = nullptr);

    [[nodiscard]] const QList<MoreAppsEntry> &apps() const { return m_apps; }
    [[nodiscard]] MoreAppsSource source() const { return m_source; }
    [[nodiscard]] QString sourceText() const { return toText(m_source); }
    [[nodiscard]] const MoreAppsConfig &config() const { return m_config; }
    [[nodiscard]] const MoreAppsLoader &loader() const { return m_loader; }
    [[nodiscard]] int count() const { return static_cast<int>(m_apps.size()); }
    [[nodiscard]] bool isDirect() const { return m_config.isDirect; }
    [[nodiscard]] QString footer() const;
    [[nodiscard]] QString seeAllText() const;
    [[nodiscard]] QUrl seeAllURL() const { return seeAllURL(m_config.utmSource); }

    /// The maker's page of all applications with the tracking query of `utmSource`, or of
    /// "mac-app" when that is not a slug.
    [[nodiscard]] static QUrl seeAllURL(const QString &utmSource);

    /// Shows a feed: its entries as filtered for this host, and where it came from. Observers
    /// hear of a change only when the shown entries or the source really change.
    void apply(const MoreAppsFeed &feed, MoreAppsSource source);
    /// The entries this host shows, in feed order: not its own, not one with its identifier,
    /// and only App Store links unless it is direct.
    [[nodiscard]] QList<MoreAppsEntry> visibleApps(const QList<MoreAppsEntry> &entries) const;
    /// Downloads when the network is allowed and a download is due, then shows the new feed and
    /// shares it with later lists. A failure changes nothing. The download runs off the GUI
    /// thread and still completes (and is shared) if this list goes away meanwhile.
    QFuture<void> refresh();
    /// For the view: it has been shown, so refresh.
    Q_INVOKABLE void appear();

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void appsChanged();
    void sourceChanged();

private:
    void setApps(QList<MoreAppsEntry> apps);
    void setSource(MoreAppsSource source);

    MoreAppsConfig m_config;
    MoreAppsLoader m_loader;
    QList<MoreAppsEntry> m_apps;
    MoreAppsSource m_source = MoreAppsSource::None;
};
