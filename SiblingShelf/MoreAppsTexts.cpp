/*
 * Supplies the catalogue's user-facing sentences in a chosen language. Each public function passes
 * its English text to text(), which asks table() for that language's translator; tables are loaded
 * lazily from the module's resources, one per language, and kept for the process's life behind a
 * mutex. Without a table or a translation the English key is shown, and placeholders are then
 * filled with arg.
 */
#include "MoreAppsTexts.h"

#include "MoreAppsHosts.h"

#include <QMutex>
#include <QTranslator>

#include <map>
#include <memory>

namespace {

// Must match the context written in every QT_TRANSLATE_NOOP below, or every lookup finds nothing.
constexpr const char *context = "MoreAppsTexts";

// Each language's table, loaded once from the module's resources and only read afterwards.
const QTranslator *table(const QString &language)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<QTranslator>> tables;
    QMutexLocker lock(&mutex);
    auto it = tables.find(language);
    if (it == tables.end()) {
        auto translator = std::make_unique<QTranslator>();
        // For "es" the path ends in "SiblingShelf_es.qm". A failed load stores a null entry, so a
        // missing language is tried once and then answered with null without another load.
        if (!translator->load(QStringLiteral(":/SiblingShelf/i18n/SiblingShelf_") + language +
                              QStringLiteral(".qm")))
            translator.reset();
        it = tables.emplace(language, std::move(translator)).first;
    }
    // Entries are never erased and std::map nodes do not move, so the pointer stays valid after
    // the lock is released.
    return it->second.get();
}

QString text(const char *key, const QString &language)
{
    if (const QTranslator *translator = table(language)) {
        const QString translated = translator->translate(context, key);
        if (!translated.isEmpty())
            return translated;
    }
    // Used for a missing table and for an empty translation alike: the key is the English text.
    return QString::fromUtf8(key);
}

} // namespace

namespace MoreAppsTexts {

QString title(const QString &language)
{
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "More Mac Apps"), language);
}

QString titleWithEllipsis(const QString &language)
{
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "More Mac Apps…"), language);
}

QString footer(bool isDirect, const QString &language)
{
    if (isDirect) {
        //: %1 is the maker's web site, like example.com
        return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "App Store apps open in the App Store; "
                                                       "the others open on %1."),
                    language)
            .arg(makerSiteHost());
    }
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "Each one opens in the App Store."), language);
}

QString seeAll(const QString &language)
{
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "See all Mac apps on %1"), language)
        .arg(makerSiteHost());
}

QString opensInAppStore(const QString &name, const QString &language)
{
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "Opens %1 in the App Store"), language)
        .arg(name);
}

QString opensOnMakerSite(const QString &name, const QString &language)
{
    // Both placeholders are filled in one pass, so a name that itself contains "%2" is not
    // replaced with the host.
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "Opens %1 on %2"), language)
        .arg(name, makerSiteHost());
}

QString opensInBrowser(const QString &name, const QString &language)
{
    return text(QT_TRANSLATE_NOOP("MoreAppsTexts", "Opens %1 in your browser"), language).arg(name);
}

QString madeBy(const QString &appName, const QString &language)
{
    return text(
               QT_TRANSLATE_NOOP("MoreAppsTexts",
                                 "%1 is made by Brindlewharf, who also make other small Mac apps."),
               language)
        .arg(appName);
}

} // namespace MoreAppsTexts
