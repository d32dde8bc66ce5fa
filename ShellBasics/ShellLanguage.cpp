#include "ShellLanguage.h"

#include <QGuiApplication>
#include <QLocale>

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
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    return QLocale::languageToCode(locale.language());
}

Facts currentFacts()
{
    Facts facts;
    facts.preferredLocalizations = QLocale().uiLanguages();
    facts.userLanguages = QLocale::system().uiLanguages();
    facts.isApplication = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    return facts;
}

QString choose(const Facts &facts)
{
    const bool hasOwnLocalization =
        std::any_of(facts.localizations.cbegin(), facts.localizations.cend(),
                    [](const QString &localization) { return localization != u"Base"; });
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
