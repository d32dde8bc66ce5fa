#include "AboutPanel.h"

#include "MoreAppsHosts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

QString AboutPanel::makerSite()
{
    return QStringLiteral("https://") + makerSiteHost();
}

QString AboutPanel::supportEmail()
{
    const QString stored = QSettings().value(QStringLiteral("About/supportEmail")).toString();
    return stored.isEmpty() ? QStringLiteral("support@") + makerSiteHost() : stored;
}

QString AboutPanel::credits()
{
    const QString site = makerSite();
    // The site goes into the second line twice and into the last line once more, there followed by
    // "/mac/yestercopy".
    return QStringList{
        QStringLiteral("Every file's yesterday: earlier copies of a file or folder from Time "
                       "Machine and local snapshots."),
        QStringLiteral("Yestercopy only reads backups and snapshots and restores next to the "
                       "original. Your files never leave this Mac; the only network requests "
                       "are update checks (") +
            site + QStringLiteral("), and downloading the list of our other Mac apps from ") +
            site +
            QStringLiteral(" when you open it (at most once a day; the same file for everyone)."),
        QStringLiteral("Needs a Time Machine backup or local snapshots, and Full Disk Access."),
        QStringLiteral("Help and support: ") + supportEmail() + QStringLiteral(" · ") + site +
            QStringLiteral("/mac/yestercopy"),
    }
        .join(u'\n');
}

QString AboutPanel::name()
{
    return QGuiApplication::applicationDisplayName();
}

QString AboutPanel::version()
{
    return QCoreApplication::applicationVersion();
}

QString AboutPanel::notice()
{
    return QStringLiteral("© 2026 Brindlewharf");
}
