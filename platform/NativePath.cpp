/*
 * Converts between file system bytes and QString paths without loss, and shapes names for showing.
 * decode() walks the bytes with validSequence(), decodes each valid run as UTF-8 and maps each
 * byte of an invalid sequence to a unit in U+DC80..U+DCFF. encode() undoes this: surrogate pairs
 * and ordinary units are written as UTF-8, and those units are written back as their bytes.
 * display(), markLineBreaks(), oneLine(), inSentence() and cutInMiddle() only change how text is
 * shown. The folder functions pass paths through encode() and decode() on their way to and from
 * POSIX calls.
 */
#include "NativePath.h"

#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A byte b maps to escapeBase + b: 0xFF becomes U+DCFF. Bytes below 0x80 are never escaped,
// because validSequence() accepts them.
constexpr char16_t escapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool isEscapedByte(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

void appendUtf8(QByteArray &out, char32_t codePoint)
{
    // Writes the 1 to 4 byte UTF-8 form by code point range; U+00E9 gives C3 A9.
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

/// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
qsizetype validSequence(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 would only start overlong forms, and F5 and above would go beyond U+10FFFF, so
    // these leads fall to the "return 0" branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form. After ED a second byte above
        // 9F would encode a surrogate. Both are rejected.
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would go
        // past U+10FFFF.
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input is invalid, so each of its bytes is escaped on
    // its own.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < lower || byte(at + 1) > upper)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

namespace NativePath {

QByteArray encode(QStringView path)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A high surrogate followed by a low one is read as one code point and both units are
        // consumed.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(unit)) {
            // Subtracting the base gives back the original byte, so decode() followed by encode()
            // returns the same bytes.
            out.append(char(unit - escapeBase));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate that stands for no byte has no UTF-8 form.
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString decode(QByteArrayView bytes)
{
    QString out;
    // Valid sequences are not converted one by one; a run is decoded in one call when an invalid
    // byte ends it or when the input ends.
    qsizetype valid = 0; // where the run of valid UTF-8 not yet decoded starts
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = validSequence(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        out.append(QString::fromUtf8(bytes.sliced(valid, i - valid)));
        // "a\xFFb" gives 'a', U+DCFF and 'b'.
        out.append(QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[i]))));
        valid = ++i;
    }
    // valid is still 0 only when no byte was invalid, so the whole input is decoded in one call.
    if (valid == 0)
        return QString::fromUtf8(bytes);
    out.append(QString::fromUtf8(bytes.sliced(valid)));
    return out;
}

QString display(const QString &text)
{
    const auto escaped = [](QChar c) { return isEscapedByte(c.unicode()); };
    // Text without escape units is returned as it is.
    if (std::none_of(text.cbegin(), text.cend(), escaped))
        return text;
    QString shown = text;
    std::replace_if(shown.begin(), shown.end(), escaped, QChar(QChar::ReplacementCharacter));
    return shown;
}

QString markLineBreaks(const QString &text)
{
    const auto breaks = [](QChar c) {
        switch (c.unicode()) {
        case 0x0a:
        case 0x0b:
        case 0x0c:
        case 0x0d:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
        }
    };
    if (std::none_of(text.cbegin(), text.cend(), breaks))
        return text;
    QString shown = text;
    std::replace_if(shown.begin(), shown.end(), breaks, QChar(0x21b5));
    return shown;
}

QString oneLine(const QString &name)
{
    return markLineBreaks(display(name));
}

QString inSentence(const QString &name)
{
    return QChar(0x2068) + oneLine(name) + QChar(0x2069);
}

QString cutInMiddle(const QString &text, qsizetype limit)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    // Collects the start of each grapheme; the boundary at the end of the text stops the loop, so
    // the list's size is the number of user-visible characters.
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = characters.toNextBoundary())
        starts.append(at);
    if (starts.size() <= limit)
        return text;
    // For limit 9 and 20 graphemes, head and tail are both 4: the first 4 graphemes, "…", and the
    // last 4 make 9.
    const qsizetype head = (limit - 1) / 2;
    const qsizetype tail = limit - 1 - head;
    return text.left(starts[head]) + QChar(0x2026) + text.mid(starts[starts.size() - tail]);
}

QByteArrayView wholeCharacters(QByteArrayView bytes, qsizetype limit)
{
    // A limit below 0 gives 0 bytes, and a limit above the size keeps every byte.
    const qsizetype size = std::clamp<qsizetype>(limit, 0, bytes.size());
    // The last sequence is judged by its lead byte: a stray continuation byte stands alone.
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const uchar byte = uchar(bytes[size - back]);
        // Continuation bytes are stepped over, so that the sequence's lead byte decides the
        // length.
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = (byte & 0xE0) == 0xC0   ? 2
                                 : (byte & 0xF0) == 0xE0 ? 3
                                 : (byte & 0xF8) == 0xF0 ? 4
                                                         : 1;
        // For "é" (C3 A9) with limit 1, the lead C3 needs 2 bytes but only 1 is kept, so the
        // result is empty; with limit 2 both bytes stay.
        return bytes.first(length > back ? size - back : size);
    }
    // Reached when the size is 0 or the last four bytes are all continuation bytes; then the cut
    // stays at the limit.
    return bytes.first(size);
}

bool isPrivateFolder(const QString &path)
{
    struct stat info;
    // lstat does not follow a link, so a link to a private folder fails. Masking with 07777 keeps
    // the setuid, setgid and sticky bits, so mode 1700 fails as well.
    return ::lstat(encode(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

QString privateRuntimeFolder()
{
    // An unset variable decodes to an empty string, which is not absolute, so the result is empty.
    const QString runtime = QDir::cleanPath(decode(qgetenv("XDG_RUNTIME_DIR")));
    return QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime) ? runtime : QString();
}

QString privateFolder(const QString &fallbackName)
{
    if (const QString runtime = privateRuntimeFolder(); !runtime.isEmpty())
        return runtime;
    const QString own =
        QDir(temporaryFolder()).filePath(fallbackName + u'-' + QString::number(::geteuid()));
    ::mkdir(encode(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

QString temporaryFolder()
{
    // When the temporary folder cannot be resolved, its path is returned unresolved.
    const QString real = realPath(QDir::tempPath());
    return real.isEmpty() ? QDir::tempPath() : real;
}

QString realPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // With a null buffer realpath allocates the result; it is decoded first and then released with
    // std::free.
    char *real = ::realpath(encode(path).constData(), nullptr);
    if (!real)
        return {};
    const QString result = decode(real);
    std::free(real);
    return result;
}

} // namespace NativePath
