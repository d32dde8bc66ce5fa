#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

/// File names on Linux are bytes, not text: a name need not be valid UTF-8. Paths travel
/// through the program as QString; these functions turn them into the file system's bytes and
/// back without losing any. Valid UTF-8 is decoded as it is; each byte of an invalid sequence is
/// kept as the lone surrogate U+DC80 + (byte - 0x80), which no valid UTF-8 can produce, and
/// encoding gives that byte back. Ordinary text passes through unchanged.
namespace NativePath {

/// The bytes of `path` as the file system takes them.
[[nodiscard]] QByteArray encode(QStringView path);

/// `bytes` from the file system as a path that encode() turns back into the same bytes.
[[nodiscard]] QString decode(QByteArrayView bytes);

/// `text` for showing: every byte kept by decode() appears as U+FFFD.
[[nodiscard]] QString display(const QString &text);

/// `text` with every line or paragraph break in it (LF, VT, FF, CR, NEL, U+2028, U+2029) shown
/// as the visible mark U+21B5 (↵), so that it stays one line and no break hides the rest. The
/// one set of marks for every text shown on one line, names and the comparison's rows alike.
[[nodiscard]] QString markLineBreaks(const QString &text);

/// A name for one line of text: markLineBreaks() of display().
[[nodiscard]] QString oneLine(const QString &name);

/// A name inside a sentence: oneLine() between U+2068 FIRST STRONG ISOLATE and U+2069 POP
/// DIRECTIONAL ISOLATE, so that the name's own direction marks (a right-to-left override)
/// cannot reorder the sentence's words around it.
[[nodiscard]] QString inSentence(const QString &name);

/// `text` cut in its middle to at most `limit` characters as the user counts them, "…" in
/// place of what is left out, so that a long name leaves room for the rest of a short message.
[[nodiscard]] QString cutInMiddle(const QString &text, qsizetype limit);

/// The first `limit` bytes of `bytes`, less a UTF-8 sequence that they leave unfinished, so that
/// no character is cut in two. Bytes that are not UTF-8 count as whole characters.
[[nodiscard]] QByteArrayView wholeCharacters(QByteArrayView bytes, qsizetype limit);

/// `path` is a folder, not a link, of this process's user with mode 0700: nobody else can
/// reach into it, rename what is in it or put a link there.
[[nodiscard]] bool isPrivateFolder(const QString &path);

/// $XDG_RUNTIME_DIR, cleaned, when it is absolute and isPrivateFolder(); otherwise empty. The
/// variable may well be another user's (it survives su).
[[nodiscard]] QString privateRuntimeFolder();

/// The application's private folder: privateRuntimeFolder(), or else "<fallbackName>-<uid>" in
/// the temporary folder (its links resolved), made 0700 when missing and taken only when
/// isPrivateFolder() (another user may have made it first); empty when neither is.
[[nodiscard]] QString privateFolder(const QString &fallbackName);

/// The temporary folder with the links on its path resolved, so that the folders above what
/// is made in it can be checked one by one, never through a link.
[[nodiscard]] QString temporaryFolder();

/// `path` with every symbolic link in it resolved (realpath(3)), or an empty string when
/// something on it is missing or cannot be read.
[[nodiscard]] QString realPath(const QString &path);

} // namespace NativePath
