/*
 * Watches a text item's key events while enabled and lets the text keep only copy, select all and,
 * when the text selects by keyboard, the keys that move the cursor or extend a selection. Every
 * other shortcut override or key press is marked ignored and withheld from the text. The filter
 * object is the text's child, created once per text when QML first reads the attached property.
 */
#include "ReadOnlyKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <array>

ReadOnlyKeys::ReadOnlyKeys(QObject *text)
    : QObject(text)
{
    // The filter sees each of the text's events before the text does, so it can keep a key from
    // it.
    text->installEventFilter(this);
}

ReadOnlyKeys *ReadOnlyKeys::qmlAttachedProperties(QObject *text)
{
    return new ReadOnlyKeys(text);
}

void ReadOnlyKeys::setEnabled(bool enabled)
{
    // Unchanged values return early, so bindings see no spurious enabledChanged.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

// Matches against the platform's standard key sequences. Example: Ctrl+C matches Copy and is kept
// either way; Right arrow is kept only when `selectsByKeyboard` is true, and otherwise goes on.
bool ReadOnlyKeys::keeps(const QKeyEvent &event, bool selectsByKeyboard)
{
    using Key = QKeySequence::StandardKey;
    static constexpr std::array always{Key::Copy, Key::SelectAll};
    static constexpr std::array moving{
        Key::MoveToNextChar,
        Key::MoveToPreviousChar,
        Key::MoveToNextWord,
        Key::MoveToPreviousWord,
        Key::MoveToNextLine,
        Key::MoveToPreviousLine,
        Key::MoveToNextPage,
        Key::MoveToPreviousPage,
        Key::MoveToStartOfLine,
        Key::MoveToEndOfLine,
        Key::MoveToStartOfBlock,
        Key::MoveToEndOfBlock,
        Key::MoveToStartOfDocument,
        Key::MoveToEndOfDocument,
        Key::SelectNextChar,
        Key::SelectPreviousChar,
        Key::SelectNextWord,
        Key::SelectPreviousWord,
        Key::SelectNextLine,
        Key::SelectPreviousLine,
        Key::SelectNextPage,
        Key::SelectPreviousPage,
        Key::SelectStartOfLine,
        Key::SelectEndOfLine,
        Key::SelectStartOfBlock,
        Key::SelectEndOfBlock,
        Key::SelectStartOfDocument,
        Key::SelectEndOfDocument,
        Key::Deselect,
    };
    const auto matches = [&event](Key key) { return event.matches(key); };
    return std::any_of(always.begin(), always.end(), matches) ||
           (selectsByKeyboard && std::any_of(moving.begin(), moving.end(), matches));
}

bool ReadOnlyKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Both types are handled: a key that could trigger a shortcut first arrives as
    // ShortcutOverride, then as KeyPress.
    if (!m_enabled ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Read as a dynamic property so one filter fits TextEdit and TextInput; a text without it
    // reads false, keeping only copy and select all.
    if (keeps(*key, watched->property("selectByKeyboard").toBool()))
        return false;
    // Tab keeps moving the focus on from the text, as the text itself does it.
    if (event->type() == QEvent::KeyPress &&
        (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab))
        return false;
    // Unanswered, the shortcut runs; a key press goes on to the item that holds the text.
    key->ignore();
    // True withholds the event from the text itself.
    return true;
}
