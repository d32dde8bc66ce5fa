#include "CloseWindowAction.h"

#include "CloseGuard.h"
#include "ShellTexts.h"

#include <QGuiApplication>
#include <QWindow>

CloseWindowAction::CloseWindowAction(QObject *parent)
    : QObject(parent)
{}

CloseWindowAction::CloseWindowAction(Kind kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{}

void CloseWindowAction::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

QString CloseWindowAction::title()
{
    return ShellTexts::closeWindow();
}

void CloseWindowAction::run() const
{
    switch (m_kind) {
    case KeyWindow:
        if (QWindow *window = QGuiApplication::focusWindow())
            window->close();
        break;
    case Guarded:
        CloseGuard::shared()->closeKeyWindow();
        break;
    }
}
