#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

/// An item that draws nothing and reports the window it is shown in: `found` is emitted when it
/// is made inside a window and each time it moves into a window afterwards.
class WindowReader : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowReader(QQuickItem *parent = nullptr);

signals:
    void found(QQuickWindow *window);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
};
