#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

/// Lets a read-only text take only the keys of selecting and copying. Every other key goes on:
/// its shortcuts to the window (the menus' keys act while the text has the focus) and its key
/// presses to the items around the text. In QML, on a TextEdit or TextInput:
/// `ReadOnlyKeys.enabled: true`.
class ReadOnlyKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ReadOnlyKeys is attached to a text: ReadOnlyKeys.enabled: true")
    QML_ATTACHED(ReadOnlyKeys)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit ReadOnlyKeys(QObject *text);

    [[nodiscard]] static ReadOnlyKeys *qmlAttachedProperties(QObject *text);

    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    /// Whether a read-only text keeps `event`'s key: copy and select all, and, when it
    /// `selectsByKeyboard`, the keys that move the cursor or a selection's end.
    [[nodiscard]] static bool keeps(const QKeyEvent &event, bool selectsByKeyboard);

signals:
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_enabled = false;
};
