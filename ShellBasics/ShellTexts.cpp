#include "ShellTexts.h"

#include <QTranslator>

#include <memory>

namespace {

constexpr const char *context = "ShellTexts";

std::unique_ptr<QTranslator> loadTable(const QString &language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/ShellBasics/i18n/ShellBasics_%1.qm").arg(language)))
        return nullptr;
    return translator;
}

// The two tables are loaded once and only read afterwards; the language is never anything else.
const QTranslator *table(const QString &language)
{
    static const std::unique_ptr<QTranslator> english = loadTable(QStringLiteral("en"));
    static const std::unique_ptr<QTranslator> spanish = loadTable(QStringLiteral("es"));
    return language == u"es" ? spanish.get() : english.get();
}

QString text(const char *key, const QString &language)
{
    if (const QTranslator *translator = table(language)) {
        const QString translated = translator->translate(context, key);
        if (!translated.isEmpty())
            return translated;
    }
    return QString::fromUtf8(key);
}

} // namespace

namespace ShellTexts {

QString closeWindow(const QString &language)
{
    return text(QT_TRANSLATE_NOOP("ShellTexts", "Close Window"), language);
}

QString help(const QString &appName, const QString &language)
{
    //: The Help menu's item; %1 is the application's name
    return text(QT_TRANSLATE_NOOP("ShellTexts", "%1 Help"), language).arg(appName);
}

} // namespace ShellTexts
