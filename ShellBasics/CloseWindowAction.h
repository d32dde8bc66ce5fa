#pragma once

#include <QObject>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

/// What "Close Window" does: one of two stock actions.
class CloseWindowAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    /// The application's key window (the one with keyboard focus); null when none is.
    Q_PROPERTY(QWindow *keyWindow READ keyWindow NOTIFY keyWindowChanged)

public:
    enum Kind {
        /// The key window, if there is one, closes as if its close button were clicked, so
        /// that its guard may refuse.
        KeyWindow,
        /// `CloseGuard::closeKeyWindow`.
        Guarded,
    };
    Q_ENUM(Kind)

    explicit CloseWindowAction(QObject *parent = nullptr);
    explicit CloseWindowAction(Kind kind, QObject *parent = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    /// The menu item's title, "Close Window" in the module's language.
    [[nodiscard]] static QString title();

    [[nodiscard]] static QWindow *keyWindow();
    /// The window `object` is shown in: its own, or that of the nearest item among its parents.
    [[nodiscard]] Q_INVOKABLE static QWindow *windowOf(QObject *object);

    Q_INVOKABLE void run() const;

signals:
    void kindChanged();
    void keyWindowChanged();

private:
    Kind m_kind = KeyWindow;
};
