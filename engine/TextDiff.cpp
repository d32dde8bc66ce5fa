#include "TextDiff.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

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
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless
                                         | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    // Qt's decoder passes lone surrogates through; they are not text.
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i].isHighSurrogate()) {
            if (i + 1 == n || !c[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c[i].isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// ---- Lines ---------------------------------------------------------------------------------

// Views into `text`: a CR LF ends a line like an LF, and a final empty piece is no line.
std::vector<QStringView> splitLines(QStringView text)
{
    std::vector<QStringView> lines;
    const QChar *data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        const qsizetype feed = text.indexOf(u'\n', start);
        if (feed < 0) {
            lines.push_back(text.sliced(start));
            break;
        }
        qsizetype end = feed;
        if (end > start && data[end - 1] == u'\r')
            --end;
        lines.push_back(text.sliced(start, end - start));
        start = feed + 1;
    }
    return lines;
}

// ---- The difference --------------------------------------------------------------------------

// Gives every distinct line a small integer, so that the search compares integers.
class LineTable
{
public:
    explicit LineTable(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.assign(capacity, -1);
        m_mask = capacity - 1;
    }

    int intern(QStringView line)
    {
        const size_t hash = qHash(line, 0);
        size_t slot = hash & m_mask;
        for (;;) {
            const int id = m_slots[slot];
            if (id < 0) {
                m_slots[slot] = int(m_lines.size());
                m_lines.push_back({line, hash});
                return m_slots[slot];
            }
            const Entry &entry = m_lines[size_t(id)];
            if (entry.hash == hash && entry.line == line)
                return id;
            slot = (slot + 1) & m_mask;
        }
    }

    [[nodiscard]] size_t size() const { return m_lines.size(); }

private:
    struct Entry
    {
        QStringView line;
        size_t hash;
    };
    std::vector<int> m_slots;
    std::vector<Entry> m_lines;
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
    {
    }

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
        int *fd = m_forward.data() + m_offset;
        int *bd = m_backward.data() + m_offset;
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
                const int lower = fd[d - 1];
                const int upper = fd[d + 1];
                int x = lower >= upper ? lower + 1 : upper;
                int y = x - d;
                while (x < aHi && y < bHi && m_a[x] == m_b[y]) {
                    ++x;
                    ++y;
                }
                fd[d] = x;
                if (odd && bmin <= d && d <= bmax && bd[d] <= x)
                    return {x, y};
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
                const int lower = bd[d - 1];
                const int upper = bd[d + 1];
                int x = lower < upper ? lower : upper - 1;
                int y = x - d;
                while (x > aLo && y > bLo && m_a[x - 1] == m_b[y - 1]) {
                    --x;
                    --y;
                }
                bd[d] = x;
                if (!odd && fmin <= d && d <= fmax && x <= fd[d])
                    return {x, y};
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
void editScript(const std::vector<QStringView> &oldLines, const std::vector<QStringView> &newLines,
                std::vector<char> &removed, std::vector<char> &inserted)
{
    const int n = int(oldLines.size());
    const int m = int(newLines.size());
    removed.assign(size_t(n), 0);
    inserted.assign(size_t(m), 0);

    // A common start and end is part of every shortest script.
    int lo = 0;
    while (lo < n && lo < m && oldLines[size_t(lo)] == newLines[size_t(lo)])
        ++lo;
    int oldHi = n, newHi = m;
    while (oldHi > lo && newHi > lo && oldLines[size_t(oldHi - 1)] == newLines[size_t(newHi - 1)]) {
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

    LineTable table(size_t(oldHi - lo) + size_t(newHi - lo));
    std::vector<int> oldIds(size_t(oldHi - lo)), newIds(size_t(newHi - lo));
    for (int i = lo; i < oldHi; ++i)
        oldIds[size_t(i - lo)] = table.intern(oldLines[size_t(i)]);
    for (int j = lo; j < newHi; ++j)
        newIds[size_t(j - lo)] = table.intern(newLines[size_t(j)]);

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

QString gapText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" unchanged line")
                                                : QStringLiteral(" unchanged lines"));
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
    const std::vector<QStringView> views = splitLines(text);
    result.reserve(qsizetype(views.size()));
    for (QStringView line : views)
        result.append(line.toString());
    return result;
}

QList<DiffLine> diff(const QString &oldText, const QString &newText)
{
    const std::vector<QStringView> oldLines = splitLines(oldText);
    const std::vector<QStringView> newLines = splitLines(newText);
    std::vector<char> removed, inserted;
    editScript(oldLines, newLines, removed, inserted);

    const size_t oldCount = oldLines.size();
    const size_t newCount = newLines.size();
    QList<DiffLine> rows;
    rows.reserve(qsizetype(oldCount + size_t(std::count(inserted.begin(), inserted.end(), 1))));
    const auto append = [&](DiffLine::Kind kind, QStringView text, std::optional<qsizetype> o,
                            std::optional<qsizetype> n) {
        rows.append(DiffLine{rows.size(), kind, text.toString(), o, n});
    };
    size_t o = 0, n = 0;
    for (;;) {
        while (o < oldCount && removed[o]) {
            append(DiffLine::Kind::removed, oldLines[o], qsizetype(o + 1), std::nullopt);
            ++o;
        }
        if (n == newCount)
            break;
        if (inserted[n]) {
            append(DiffLine::Kind::added, newLines[n], std::nullopt, qsizetype(n + 1));
            ++n;
            continue;
        }
        if (o == oldCount)
            break;
        append(DiffLine::Kind::same, oldLines[o], qsizetype(o + 1), qsizetype(n + 1));
        ++o;
        ++n;
    }
    return rows;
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
