/*
 * Describes the Help menu item. Each setter emits its signal only on a real change, and title is
 * derived from appName, so it shares appNameChanged.
 */
#include "MenuHelp.h"

#include "ShellTexts.h"

#include <QDesktopServices>

MenuHelp::MenuHelp(QObject *parent)
    : QObject(parent)
{}

void MenuHelp::setAppName(const QString &appName)
{
    if (appName == m_appName)
        return;
    m_appName = appName;
    emit appNameChanged();
}

void MenuHelp::setShortcut(const QString &shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    emit shortcutChanged();
}

void MenuHelp::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

QString MenuHelp::title() const
{
    return ShellTexts::help(m_appName);
}

void MenuHelp::trigger()
{
    // triggered is emitted whether or not a URL was set or could be opened.
    if (!m_url.isEmpty())
        QDesktopServices::openUrl(m_url);
    emit triggered();
}
