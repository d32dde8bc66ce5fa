#include "TextDiff.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype sniffBytes = 8192;

// ---- Loading -----------------------------------------------------------------------------

std::optional<QByteArray> readSmallFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // Non-blocking so that a FIFO cannot hang the open; it is refused below anyway.
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;

    std::optional<QByteArray> result;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= TextDiff::maxTextBytes) {
        // One byte more than the cap shows a file that grew past it since it was measured.
        QByteArray data(qsizetype(std::min<qint64>(st.st_size, TextDiff::maxTextBytes) + 1),
                        Qt::Uninitialized);
        qsizetype filled = 0;
        bool failed = false;
        while (filled < data.size()) {
            const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            filled += n;
            if (filled == data.size() && filled <= TextDiff::maxTextBytes)
                data.resize(std::min<qsizetype>(data.size() * 2, TextDiff::maxTextBytes + 1));
        }
        if (!failed && filled <= TextDiff::maxTextBytes) {
            data.truncate(filled);
            result = std::move(data);
        }
    }
    ::close(fd);
    return result;
}

std::optional<QString> decodeUtf16(QByteArrayView data, QStringConverter::Encoding encoding)
{
    if (data.size() % 2 != 0)
        return std::nullopt;
    // The caller has taken off the byte-order mark; a further one is text.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless |
                                         QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    // Qt's decoder passes lone surrogates through; they are not text.
    if (!text.isValidUtf16())
        return std::nullopt;
    return text;
}

// ---- Lines ---------------------------------------------------------------------------------

struct Line
{
    QStringView text;
    quint64 hash = 0;
};

// How lines are told apart while searching. Hashes alone are fast; a script found that way is
// checked afterwards and searched again exactly if two different lines were taken as equal.
enum class Equality { byHash, exact };

bool equal(const Line &a, const Line &b, Equality equality)
{
    return a.hash == b.hash && (equality == Equality::byHash || a.text == b.text);
}

// Folds the 128-bit product of two words into one word.
inline quint64 fold(quint64 a, quint64 b)
{
    const unsigned __int128 product = (unsigned __int128)a * b;
    return quint64(product) ^ quint64(product >> 64);
}

inline quint64 load64(const char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline quint32 load32(const char *p)
{
    quint32 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// A fast hash of a line's code units, 16 bytes per multiplication. Equal hashes are always
// confirmed by comparing the texts, so it only has to spread lines well.
inline quint64 hashLine(QStringView line)
{
    constexpr quint64 k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                      k2 = 0x8ebc6af09c88c6e3ull;
    const char *p = reinterpret_cast<const char *>(line.utf16());
    const size_t length = size_t(line.size()) * sizeof(char16_t);
    quint64 h = k0 ^ length;
    quint64 first = 0, last = 0;
    if (length >= 16) {
        size_t n = length;
        for (; n > 16; n -= 16, p += 16)
            h = std::rotl(h, 23) ^ fold(load64(p) ^ k1, load64(p + 8) ^ k2);
        // The last 16 bytes, overlapping bytes already taken where the length is uneven.
        first = load64(p + n - 16);
        last = load64(p + n - 8);
    } else if (length >= 8) {
        first = load64(p);
        last = load64(p + length - 8);
    } else if (length >= 4) {
        first = load32(p);
        last = load32(p + length - 4);
    } else if (length >= 2) {
        first = quint64(quint8(p[0])) | quint64(quint8(p[1])) << 8;
    }
    return fold(h ^ fold(first ^ k1, last ^ k0), k2);
}

// Position of the next line feed at or after `from`, or -1.
qsizetype nextFeed(const char16_t *data, qsizetype size, qsizetype from)
{
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi16(u'\n');
    for (; from + 8 <= size; from += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, feed));
        if (mask != 0)
            return from + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    for (; from < size; ++from) {
        if (data[from] == u'\n')
            return from;
    }
    return -1;
}

// The lines of `text`: a CR LF ends a line like an LF, and a final empty piece is no line.
// Each is hashed with `hash` while it is fresh in the cache.
template<typename Hash> std::vector<Line> splitLines(QStringView text, Hash hash)
{
    std::vector<Line> lines;
    lines.reserve(size_t(text.size() / 48 + 16));
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const auto add = [&](qsizetype start, qsizetype length) {
        const QStringView line = text.sliced(start, length);
        lines.push_back({line, hash(line)});
    };
    qsizetype start = 0;
    while (start < size) {
        const qsizetype feed = nextFeed(data, size, start);
        if (feed < 0) {
            add(start, size - start);
            break;
        }
        const qsizetype end = feed > start && data[feed - 1] == u'\r' ? feed - 1 : feed;
        add(start, end - start);
        start = feed + 1;
    }
    return lines;
}

// ---- The difference --------------------------------------------------------------------------

// Gives every distinct line a small integer, so that the search compares integers. Open
// addressing; each slot holds the upper half of the hash beside the id, so that most probes
// touch only the slot array.
class LineTable
{
public:
    LineTable(size_t expected, Equality equality)
        : m_equality(equality)
    {
        size_t capacity = 1024;
        while (capacity < expected + expected / 2)
            capacity *= 2;
        m_slots.assign(capacity, emptySlot);
        m_mask = capacity - 1;
        m_lines.reserve(expected);
    }

    void prefetch(const Line &line) const { __builtin_prefetch(&m_slots[line.hash & m_mask]); }

    int intern(const Line &line)
    {
        const quint64 tag = line.hash >> 32;
        size_t slot = line.hash & m_mask;
        for (;;) {
            const quint64 value = m_slots[slot];
            if (value == emptySlot) {
                const int id = int(m_lines.size());
                m_slots[slot] = (tag << 32) | quint64(quint32(id));
                m_lines.push_back(line.text);
                return id;
            }
            if ((value >> 32) == tag) {
                const int id = int(quint32(value));
                if (m_equality == Equality::byHash || m_lines[size_t(id)] == line.text)
                    return id;
            }
            slot = (slot + 1) & m_mask;
        }
    }

    [[nodiscard]] size_t size() const { return m_lines.size(); }

private:
    static constexpr quint64 emptySlot = ~quint64(0);
    Equality m_equality;
    std::vector<quint64> m_slots;
    std::vector<QStringView> m_lines;
    size_t m_mask = 0;
};

// Myers' O((N+M)·D) difference in linear space: the search runs from both ends at once until
// the paths meet, the problem splits at that point and each half is solved the same way.
// Marks the removed elements of `a` and the inserted elements of `b`.
class Myers
{
public:
    Myers(const int *a, int n, const int *b, int m, char *removed, char *inserted)
        : m_a(a)
        , m_b(b)
        , m_removed(removed)
        , m_inserted(inserted)
        , m_forward(size_t(n) + size_t(m) + 3)
        , m_backward(size_t(n) + size_t(m) + 3)
        , m_offset(m + 1)
    {}

    void run(int aLo, int aHi, int bLo, int bHi)
    {
        for (;;) {
            while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
                ++aLo;
                ++bLo;
            }
            while (aLo < aHi && bLo < bHi && m_a[aHi - 1] == m_b[bHi - 1]) {
                --aHi;
                --bHi;
            }
            if (aLo == aHi) {
                std::fill(m_inserted + bLo, m_inserted + bHi, 1);
                return;
            }
            if (bLo == bHi) {
                std::fill(m_removed + aLo, m_removed + aHi, 1);
                return;
            }
            // Both sides are non-empty and differ at both ends, so at least two edits remain
            // and each half needs fewer than the whole.
            const auto [x, y] = split(aLo, aHi, bLo, bHi);
            run(aLo, x, bLo, y);
            aLo = x;
            bLo = y;
        }
    }

private:
    // A point on a shortest path from (aLo, bLo) to (aHi, bHi). Diagonals are numbered x − y;
    // the forward search keeps the furthest x reached on each diagonal, the backward search
    // the smallest. Ties prefer a removal going forward and an insertion going backward.
    std::pair<int, int> split(int aLo, int aHi, int bLo, int bHi)
    {
        // Locals, so that the compiler need not reload them after every store to the arrays.
        const int *const a = m_a;
        const int *const b = m_b;
        int *const fd = m_forward.data() + m_offset;
        int *const bd = m_backward.data() + m_offset;
        const int dmin = aLo - bHi;
        const int dmax = aHi - bLo;
        const int fmid = aLo - bLo;
        const int bmid = aHi - bHi;
        const bool odd = ((fmid - bmid) & 1) != 0;
        int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
        fd[fmid] = aLo;
        bd[bmid] = aHi;
        for (;;) {
            if (fmin > dmin)
                fd[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fd[++fmax + 1] = -1;
            else
                --fmax;
            for (int d = fmax; d >= fmin; d -= 2) {
                int x = std::max(fd[d - 1] + 1, fd[d + 1]);
                int y = x - d;
                while (x < aHi && y < bHi && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                fd[d] = x;
            }
            // The paths meet where the forward one has passed the backward one; the first such
            // diagonal in the order searched decides.
            if (odd) {
                for (int d = std::min(fmax, bmax - ((bmax - fmax) & 1)); d >= fmin && d >= bmin;
                     d -= 2) {
                    if (bd[d] <= fd[d])
                        return {fd[d], fd[d] - d};
                }
            }

            if (bmin > dmin)
                bd[--bmin - 1] = INT_MAX;
            else
                ++bmin;
            if (bmax < dmax)
                bd[++bmax + 1] = INT_MAX;
            else
                --bmax;
            for (int d = bmax; d >= bmin; d -= 2) {
                int x = std::min(bd[d - 1], bd[d + 1] - 1);
                int y = x - d;
                while (x > aLo && y > bLo && a[x - 1] == b[y - 1]) {
                    --x;
                    --y;
                }
                bd[d] = x;
            }
            if (!odd) {
                for (int d = std::min(bmax, fmax - ((fmax - bmax) & 1)); d >= bmin && d >= fmin;
                     d -= 2) {
                    if (bd[d] <= fd[d])
                        return {bd[d], bd[d] - d};
                }
            }
        }
    }

    const int *m_a;
    const int *m_b;
    char *m_removed;
    char *m_inserted;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
    int m_offset;
};

// Marks a shortest edit script: removed[i] for old lines, inserted[j] for new lines.
void editScript(const std::vector<Line> &oldLines, const std::vector<Line> &newLines,
                Equality equality, std::vector<char> &removed, std::vector<char> &inserted)
{
    const int n = int(oldLines.size());
    const int m = int(newLines.size());
    removed.assign(size_t(n), 0);
    inserted.assign(size_t(m), 0);

    // A common start and end is part of every shortest script.
    int lo = 0;
    while (lo < n && lo < m && equal(oldLines[size_t(lo)], newLines[size_t(lo)], equality))
        ++lo;
    int oldHi = n, newHi = m;
    while (oldHi > lo && newHi > lo &&
           equal(oldLines[size_t(oldHi - 1)], newLines[size_t(newHi - 1)], equality)) {
        --oldHi;
        --newHi;
    }
    if (lo == oldHi) {
        std::fill(inserted.begin() + lo, inserted.begin() + newHi, 1);
        return;
    }
    if (lo == newHi) {
        std::fill(removed.begin() + lo, removed.begin() + oldHi, 1);
        return;
    }

    LineTable table(size_t(oldHi - lo) + size_t(newHi - lo), equality);
    std::vector<int> oldIds(size_t(oldHi - lo)), newIds(size_t(newHi - lo));
    // Fetching slots a little ahead hides most of the table's cache misses.
    constexpr int ahead = 16;
    for (int i = lo; i < oldHi; ++i) {
        if (i + ahead < oldHi)
            table.prefetch(oldLines[size_t(i + ahead)]);
        oldIds[size_t(i - lo)] = table.intern(oldLines[size_t(i)]);
    }
    for (int j = lo; j < newHi; ++j) {
        if (j + ahead < newHi)
            table.prefetch(newLines[size_t(j + ahead)]);
        newIds[size_t(j - lo)] = table.intern(newLines[size_t(j)]);
    }

    // A line the other side lacks is removed or inserted in every script; leaving such lines
    // out of the search keeps the result shortest and makes wholly rewritten stretches cheap.
    std::vector<char> inOld(table.size(), 0), inNew(table.size(), 0);
    for (int id : oldIds)
        inOld[size_t(id)] = 1;
    for (int id : newIds)
        inNew[size_t(id)] = 1;
    std::vector<int> a, aAt, b, bAt;
    a.reserve(oldIds.size());
    aAt.reserve(oldIds.size());
    b.reserve(newIds.size());
    bAt.reserve(newIds.size());
    for (size_t i = 0; i < oldIds.size(); ++i) {
        if (inNew[size_t(oldIds[i])]) {
            a.push_back(oldIds[i]);
            aAt.push_back(lo + int(i));
        } else {
            removed[size_t(lo) + i] = 1;
        }
    }
    for (size_t j = 0; j < newIds.size(); ++j) {
        if (inOld[size_t(newIds[j])]) {
            b.push_back(newIds[j]);
            bAt.push_back(lo + int(j));
        } else {
            inserted[size_t(lo) + j] = 1;
        }
    }
    oldIds = {};
    newIds = {};

    std::vector<char> aRemoved(a.size(), 0), bInserted(b.size(), 0);
    Myers(a.data(), int(a.size()), b.data(), int(b.size()), aRemoved.data(), bInserted.data())
        .run(0, int(a.size()), 0, int(b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        if (aRemoved[i])
            removed[size_t(aAt[i])] = 1;
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (bInserted[j])
            inserted[size_t(bAt[j])] = 1;
    }
}

// The rows of a script, or none if it keeps as the same two lines whose texts differ.
std::optional<QList<DiffLine>> rowsOf(const std::vector<Line> &oldLines,
                                      const std::vector<Line> &newLines,
                                      const std::vector<char> &removed,
                                      const std::vector<char> &inserted)
{
    const size_t oldCount = oldLines.size();
    const size_t newCount = newLines.size();
    QList<DiffLine> rows;
    rows.reserve(qsizetype(oldCount + size_t(std::count(inserted.begin(), inserted.end(), 1))));
    const auto append = [&](DiffLine::Kind kind, QString text, std::optional<qsizetype> o,
                            std::optional<qsizetype> n) {
        rows.append(DiffLine{rows.size(), kind, std::move(text), o, n});
    };
    size_t o = 0, n = 0;
    for (;;) {
        while (o < oldCount && removed[o]) {
            append(DiffLine::Kind::removed, oldLines[o].text.toString(), qsizetype(o + 1),
                   std::nullopt);
            ++o;
        }
        if (n == newCount)
            break;
        if (inserted[n]) {
            append(DiffLine::Kind::added, newLines[n].text.toString(), std::nullopt,
                   qsizetype(n + 1));
            ++n;
            continue;
        }
        if (o == oldCount)
            break;
        const QStringView oldLine = oldLines[o].text;
        const QStringView newLine = newLines[n].text;
        if (oldLine.size() != newLine.size() ||
            std::memcmp(oldLine.utf16(), newLine.utf16(),
                        size_t(oldLine.size()) * sizeof(char16_t)) != 0)
            return std::nullopt;
        QString text = oldLine.toString();
        append(DiffLine::Kind::same, std::move(text), qsizetype(o + 1), qsizetype(n + 1));
        ++o;
        ++n;
    }
    return rows;
}

QList<DiffLine> diffLines(const std::vector<Line> &oldLines, const std::vector<Line> &newLines)
{
    std::vector<char> removed, inserted;
    editScript(oldLines, newLines, Equality::byHash, removed, inserted);
    if (std::optional<QList<DiffLine>> rows = rowsOf(oldLines, newLines, removed, inserted))
        return std::move(*rows);
    // Two different lines shared a hash and were paired: search again comparing texts.
    editScript(oldLines, newLines, Equality::exact, removed, inserted);
    return *rowsOf(oldLines, newLines, removed, inserted);
}

QString gapText(qsizetype count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" unchanged line") : QStringLiteral(" unchanged lines"));
}

} // namespace

QString rawValue(DiffLine::Kind kind)
{
    switch (kind) {
    case DiffLine::Kind::same:
        return QStringLiteral("same");
    case DiffLine::Kind::removed:
        return QStringLiteral("removed");
    case DiffLine::Kind::added:
        return QStringLiteral("added");
    case DiffLine::Kind::gap:
        break;
    }
    return QStringLiteral("gap");
}

size_t qHash(const DiffLine &line, size_t seed) noexcept
{
    return qHashMulti(seed, line.id, line.kind, line.text, line.oldNumber.has_value(),
                      line.oldNumber.value_or(0), line.newNumber.has_value(),
                      line.newNumber.value_or(0));
}

namespace TextDiff {

std::optional<QString> text(const QString &path)
{
    const std::optional<QByteArray> file = readSmallFile(path);
    if (!file)
        return std::nullopt;
    const QByteArray &data = *file;
    if (data.isEmpty())
        return QString();

    const auto byte = [&](qsizetype i) { return uchar(data[i]); };
    if (data.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return decodeUtf16(QByteArrayView(data).sliced(2), QStringConverter::Utf16LE);
    if (data.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        return decodeUtf16(QByteArrayView(data).sliced(2), QStringConverter::Utf16BE);

    const QByteArrayView head = QByteArrayView(data).first(std::min(data.size(), sniffBytes));
    if (head.contains('\0'))
        return std::nullopt;

    QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(data);
    if (!utf8.hasError())
        return decoded;

    qsizetype textBytes = 0;
    for (const char c : head) {
        const uchar u = uchar(c);
        if (u >= 32 || u == 9 || u == 10 || u == 13)
            ++textBytes;
    }
    // More than 95% text bytes, in integers so that exactly 95% stays out.
    if (textBytes * 100 > head.size() * 95)
        return QString::fromLatin1(data);
    return std::nullopt;
}

QStringList lines(const QString &text)
{
    QStringList result;
    const std::vector<Line> split = splitLines(text, [](QStringView) { return quint64(0); });
    result.reserve(qsizetype(split.size()));
    for (const Line &line : split)
        result.append(line.text.toString());
    return result;
}

QList<DiffLine> diff(const QString &oldText, const QString &newText)
{
    const auto hash = [](QStringView line) { return hashLine(line); };
    return diffLines(splitLines(oldText, hash), splitLines(newText, hash));
}

QList<DiffLine> collapse(const QList<DiffLine> &rows, qsizetype context)
{
    const qsizetype count = rows.size();
    context = std::max<qsizetype>(context, 0);
    const auto changed = [&](qsizetype i) { return rows[i].kind != DiffLine::Kind::same; };

    // keep[i]: a changed row lies within `context` rows of i, on either side.
    std::vector<char> keep(size_t(count), 0);
    bool anyChange = false;
    qsizetype last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (changed(i)) {
            last = i;
            anyChange = true;
        }
        if (last >= 0 && i - last <= context)
            keep[size_t(i)] = 1;
    }
    if (!anyChange)
        return {};
    qsizetype next = -1;
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (changed(i))
            next = i;
        if (next >= 0 && next - i <= context)
            keep[size_t(i)] = 1;
    }

    QList<DiffLine> result;
    qsizetype hidden = 0;
    const auto flushGap = [&] {
        if (hidden > 0) {
            result.append(DiffLine{result.size(), DiffLine::Kind::gap, gapText(hidden),
                                   std::nullopt, std::nullopt});
            hidden = 0;
        }
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (!keep[size_t(i)]) {
            ++hidden;
            continue;
        }
        flushGap();
        DiffLine row = rows[i];
        row.id = result.size();
        result.append(std::move(row));
    }
    flushGap();
    return result;
}

QList<DiffLine> detail::diffWithHash(const QString &oldText, const QString &newText, LineHash hash)
{
    return diffLines(splitLines(oldText, hash), splitLines(newText, hash));
}

Counts counts(const QList<DiffLine> &rows)
{
    Counts result;
    for (const DiffLine &row : rows) {
        if (row.kind == DiffLine::Kind::removed)
            ++result.removed;
        else if (row.kind == DiffLine::Kind::added)
            ++result.added;
    }
    return result;
}

} // namespace TextDiff
