#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// The Help menu's item: its title is the application's name followed by " Help" (in the
/// module's language), with an optional shortcut. Choosing it emits `triggered`, and opens
/// `url` in the browser when one is set.
class MenuHelp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY appNameChanged)
    /// A key sequence in QKeySequence's portable text form ("Ctrl+?"); empty for none.
    Q_PROPERTY(QString shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString title READ title NOTIFY appNameChanged)

public:
    explicit MenuHelp(QObject *parent = nullptr);

    [[nodiscard]] QString appName() const { return m_appName; }
    void setAppName(const QString &appName);
    [[nodiscard]] QString shortcut() const { return m_shortcut; }
    void setShortcut(const QString &shortcut);
    [[nodiscard]] QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);

    [[nodiscard]] QString title() const;

    /// The item's action.
    Q_INVOKABLE void trigger();

signals:
    void triggered();
    void appNameChanged();
    void shortcutChanged();
    void urlChanged();

private:
    QString m_appName;
    QString m_shortcut;
    QUrl m_url;
};
