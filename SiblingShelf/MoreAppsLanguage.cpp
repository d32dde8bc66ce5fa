/*
 * Chooses the catalogue's language once per process from three things: the host's translation
 * files, whether the host names a desktop entry, and the system UI languages. localizationsIn
 * reads each .qm file's declared language, runningLanguage finds which of them the host runs in,
 * and choose narrows that to "en" or "es".
 */
#include "MoreAppsLanguage.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QTranslator>

namespace MoreAppsLanguage {

namespace {

bool isSpoken(const QString &code)
{
    return code == u"en" || code == u"es";
}

// The language a translated host runs in: the first preferred language it has a translation
// for. Its texts are written in English, so English is what it shows without one.
QString runningLanguage(const QStringList &localizations, const QStringList &preferredLanguages)
{
    for (const QString &preferred : preferredLanguages) {
        const QString code = languageCode(preferred);
        for (const QString &localization : localizations) {
            // The comparison is by language code, but the localization is returned as named. Files
            // naming "es_ES" and a user preferring "es-MX" give "es_ES", which choose then reduces
            // to "es".
            if (languageCode(localization).compare(code, Qt::CaseInsensitive) == 0)
                return localization;
        }
    }
    return QStringLiteral("en");
}

} // namespace

QString languageCode(const QString &identifier)
{
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    return QLocale::languageToCode(locale.language());
}

QString choose(const Host &host, const QStringList &preferredLanguages)
{
    if (!host.localizations.isEmpty() || host.isApplication) {
        const QString code = languageCode(runningLanguage(host.localizations, preferredLanguages));
        // A translated host that runs in German gets "en" here, even when Spanish is the user's
        // second language.
        return isSpoken(code) ? code : QStringLiteral("en");
    }
    for (const QString &preferred : preferredLanguages) {
        const QString code = languageCode(preferred);
        if (isSpoken(code))
            return code;
    }
    return QStringLiteral("en");
}

QStringList localizationsIn(const QString &folder)
{
    QStringList languages;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        QTranslator translator;
        // Files that fail to load or declare no language are skipped, and the results follow
        // file-name order.
        if (translator.load(dir.filePath(name)) && !translator.language().isEmpty())
            languages.append(translator.language());
    }
    return languages;
}

QString current()
{
    static const QString language =
        choose({localizationsIn(QString::fromLatin1(hostTranslationsFolder)),
                !QGuiApplication::desktopFileName().isEmpty()},
               QLocale::system().uiLanguages());
    return language;
}

} // namespace MoreAppsLanguage
