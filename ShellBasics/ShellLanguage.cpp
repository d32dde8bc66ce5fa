/*
 * Picks the module's text language from facts about the process: the translation files the
 * application ships, the system UI languages, and whether it names a desktop entry. currentFacts
 * gathers them, preferredLocalizations works out the application's own pick, choose narrows the
 * result to a supported code, and moduleLanguage caches it.
 */
#include "ShellLanguage.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

namespace ShellLanguage {

namespace {

bool isSupported(const QString &code)
{
    return code == u"en" || code == u"es";
}

} // namespace

QString languageCode(const QString &identifier)
{
    const QLocale locale(identifier);
    // An identifier that resolves to no language is returned unchanged, so it can match only an
    // identical identifier.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    return QLocale::languageToCode(locale.language());
}

QStringList preferredLocalizations(const QStringList &localizations,
                                   const QStringList &userLanguages)
{
    // The user's order wins over the application's: with localizations {"Base", "fr", "es"} and
    // user languages {"de-DE", "es-MX"}, "de" matches nothing and "es" matches "es", giving
    // {"es"}.
    for (const QString &language : userLanguages) {
        const QString code = languageCode(language);
        for (const QString &localization : localizations) {
            if (localization != u"Base" &&
                languageCode(localization).compare(code, Qt::CaseInsensitive) == 0)
                return {localization};
        }
    }
    return {QStringLiteral("en")};
}

Facts hostFacts(const QStringList &localizations, const QStringList &userLanguages,
                bool isApplication)
{
    return {localizations, preferredLocalizations(localizations, userLanguages), userLanguages,
            isApplication};
}

Facts currentFacts()
{
    QStringList localizations;
    const QDir folder(QString::fromLatin1(hostTranslationsFolder));
    for (const QString &name :
         folder.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        QTranslator translator;
        if (translator.load(folder.filePath(name)) && !translator.language().isEmpty())
            localizations.append(translator.language());
    }
    return hostFacts(localizations, QLocale::system().uiLanguages(),
                     !QGuiApplication::desktopFileName().isEmpty());
}

QString choose(const Facts &facts)
{
    const bool hasOwnLocalization =
        std::any_of(facts.localizations.cbegin(), facts.localizations.cend(),
                    [](const QString &localization) { return localization != u"Base"; });
    // A process that ships any real localization, or an installed application, follows the
    // application's language. With only French localizations and a French user this gives "fr",
    // which is unsupported, so the result is "en".
    if (hasOwnLocalization || facts.isApplication) {
        const QString code =
            languageCode(facts.preferredLocalizations.value(0, QStringLiteral("en")));
        return isSupported(code) ? code : QStringLiteral("en");
    }
    for (const QString &language : facts.userLanguages) {
        const QString code = languageCode(language);
        if (isSupported(code))
            return code;
    }
    return QStringLiteral("en");
}

QString moduleLanguage()
{
    static const QString language = choose(currentFacts());
    return language;
}

} // namespace ShellLanguage
