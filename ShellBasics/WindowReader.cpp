#include "WindowReader.h"

WindowReader::WindowReader(QQuickItem *parent)
    : QQuickItem(parent)
{}

void WindowReader::componentComplete()
{
    QQuickItem::componentComplete();
    if (QQuickWindow *current = window())
        emit found(current);
}

void WindowReader::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Until the item is complete its handlers may not be connected yet; completion reports.
    if (change == ItemSceneChange && value.window && isComponentComplete())
        emit found(value.window);
}
