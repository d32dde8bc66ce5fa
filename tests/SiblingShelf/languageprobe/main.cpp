#include "MoreAppsLanguage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

// Prints the catalogue's language for this process, so that a test can start it in a session of
// its choosing. "--application" makes it an installed application (it names a desktop entry).
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--application")))
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.LanguageProbe"));
    QTextStream(stdout) << MoreAppsLanguage::current() << Qt::endl;
    return 0;
}
