#include "MoreAppsLanguage.h"

#include <QLocale>

namespace MoreAppsLanguage {

QString languageCode(const QString &identifier)
{
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    return QLocale::languageToCode(locale.language());
}

QString choose(const QStringList &uiLanguages)
{
    const QString code = languageCode(uiLanguages.value(0, QStringLiteral("en")));
    if (code == u"en" || code == u"es")
        return code;
    return QStringLiteral("en");
}

QString current()
{
    static const QString language = choose(QLocale().uiLanguages());
    return language;
}

} // namespace MoreAppsLanguage
