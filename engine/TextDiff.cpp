#include "TextDiff.h"

#include "FileDescriptor.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype sniffBytes = 8192;

// ---- Loading -----------------------------------------------------------------------------

std::optional<QByteArray> readSmallFile(const QString &path)
{
    // Non-blocking, so that a FIFO cannot hang the open; it is refused below.
    const FileDescriptor file(openForReading(path, O_NONBLOCK));
    const int fd = file.get();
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

// Asks for huge pages behind a large buffer that is about to be written from start to end, so
// that filling it takes one page fault per 2 MiB rather than one per 4 KiB. Only a hint, and
// only for the whole huge pages inside the buffer.
void preferHugePages(void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    const quintptr begin = (quintptr(data) + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (quintptr(data) + bytes) & ~(hugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Bytes at the end of `data` that start a UTF-8 sequence the data does not finish: 0 when the
// last sequence is whole, or is no sequence at all (which the decoder reports itself).
qsizetype unfinishedTail(const char *data, qsizetype size)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const uchar byte = uchar(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = (byte & 0xE0) == 0xC0   ? 2
                                 : (byte & 0xF0) == 0xE0 ? 3
                                 : (byte & 0xF8) == 0xF0 ? 4
                                                         : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The common case, a UTF-8 text, decoded piece by piece as it is read, so that the file's bytes
// are never held whole. Gives up (none) on anything else, and on anything unusual on the way,
// for the careful path to decide: a byte-order mark, a NUL early on, an invalid sequence, a
// file that is not a small regular file or that changes size while it is read.
std::optional<QString> readUtf8Text(const QString &path)
{
    // Non-blocking, so that a FIFO cannot hang the open; it is refused below.
    const FileDescriptor file(openForReading(path, O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0)
        return std::nullopt;

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > TextDiff::maxTextBytes)
        return std::nullopt;
    const qsizetype size = qsizetype(st.st_size);
    if (size == 0)
        return std::nullopt;

    constexpr qsizetype pieceBytes = TextDiff::detail::readPieceBytes;
    static_assert(pieceBytes >= sniffBytes);
    const std::unique_ptr<char[]> piece(new char[pieceBytes]);
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text(decoder.requiredSpace(size), Qt::Uninitialized);
    QChar *out = text.data();
    preferHugePages(out, size_t(text.size()) * sizeof(QChar));
    qsizetype total = 0;   // bytes read
    qsizetype carried = 0; // an unfinished sequence kept from the previous piece
    for (bool first = true;; first = false) {
        // Fill the piece: the first one must hold the whole head that the careful path judges.
        qsizetype filled = carried;
        while (filled < pieceBytes) {
            const ssize_t n = ::read(fd, piece.get() + filled, size_t(pieceBytes - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            total += n;
            if (total > size)
                return std::nullopt;
            filled += n;
        }
        const bool atEnd = filled < pieceBytes;
        if (first) {
            const QByteArrayView head(piece.get(), std::min(filled, sniffBytes));
            if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.contains('\0'))
                return std::nullopt;
        }
        const qsizetype tail = unfinishedTail(piece.get(), filled);
        if (atEnd && tail > 0)
            return std::nullopt;
        out = decoder.appendToBuffer(out, QByteArrayView(piece.get(), filled - tail));
        if (decoder.hasError())
            return std::nullopt;
        if (atEnd)
            break;
        std::memmove(piece.get(), piece.get() + filled - tail, size_t(tail));
        carried = tail;
    }
    if (total != size)
        return std::nullopt;
    text.truncate(out - text.constData());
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

// Folds the 128-bit product of two words into one word.
inline quint64 fold(quint64 a, quint64 b)
{
    const unsigned __int128 product = (unsigned __int128)a * b;
    return quint64(product) ^ quint64(product >> 64);
}

inline quint64 load64(const char16_t *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr quint64 hashK0 = 0xa0761d6478bd642full;
constexpr quint64 hashK1 = 0xe7037ed1a0b428dbull;
constexpr quint64 hashK2 = 0x8ebc6af09c88c6e3ull;

// One block of eight code units, given as two words, into a line's running hash.
inline quint64 mixBlock(quint64 h, quint64 low, quint64 high)
{
    return std::rotl(h, 23) ^ fold(low ^ hashK1, high ^ hashK2);
}

// A line's hash from the running hash of its whole blocks, its last 0 to 7 code units (as two
// zero-padded words) and its length.
inline quint64 finishHash(quint64 h, quint64 low, quint64 high, qsizetype length)
{
    return fold(h ^ fold(low ^ hashK1, high ^ hashK0), hashK2 ^ quint64(length));
}

// A fast hash of a line's code units, eight per multiplication. Equal hashes are always
// confirmed by comparing the texts, so it only has to spread lines well. splitAndHash()
// computes the same value while it looks for the line's end.
inline quint64 hashLine(QStringView line)
{
    const char16_t *p = line.utf16();
    const qsizetype length = line.size();
    quint64 h = hashK0;
    qsizetype i = 0;
    for (; length - i >= 8; i += 8)
        h = mixBlock(h, load64(p + i), load64(p + i + 4));
    quint64 rest[2] = {0, 0};
    std::memcpy(rest, p + i, size_t(length - i) * sizeof(char16_t));
    return finishHash(h, rest[0], rest[1], length);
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

// Room for the lines of a text of `size` code units, most often without growing.
size_t expectedLines(qsizetype size)
{
    return size_t(size / 48 + 16);
}

// splitLines(text, hashLine) in one pass: each block of eight code units is searched for the
// line feed and, when it holds none, mixed into the line's hash at once, while it is loaded.
// Fills `lines`, which comes empty.
void splitAndHash(QStringView text, std::vector<Line> &lines)
{
#if defined(__SSE2__)
    lines.reserve(expectedLines(text.size()));
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    const __m128i feed = _mm_set1_epi16(u'\n');
    // The line [start, end) with the running hash of its whole blocks and its last code units
    // from `low` and `high`, which hold them and possibly more.
    const auto add = [&](qsizetype start, qsizetype end, quint64 h, quint64 low, quint64 high) {
        const int bits = int(end - start) % 8 * 16;
        if (bits < 64) {
            low &= (quint64(1) << bits) - 1;
            high = 0;
        } else {
            high &= (quint64(1) << (bits - 64)) - 1;
        }
        lines.push_back({text.sliced(start, end - start), finishHash(h, low, high, end - start)});
    };
    qsizetype start = 0;
    while (start < size) {
        quint64 h = hashK0;
        for (qsizetype i = start;;) {
            if (size - i < 8) {
                // Too near the end for a whole block.
                qsizetype feedAt = i;
                while (feedAt < size && data[feedAt] != u'\n')
                    ++feedAt;
                const qsizetype end =
                    feedAt < size && feedAt > i && data[feedAt - 1] == u'\r' ? feedAt - 1 : feedAt;
                quint64 rest[2] = {0, 0};
                std::memcpy(rest, data + i, size_t(end - i) * sizeof(char16_t));
                add(start, end, h, rest[0], rest[1]);
                start = feedAt + 1;
                break;
            }
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const quint64 low = quint64(_mm_cvtsi128_si64(block));
            const quint64 high = quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(block, block)));
            const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(block, feed)));
            if (mask == 0) {
                // A CR LF just after the block ends the line inside it; the whole blocks before
                // never end in a CR that belongs to the line's end, as this catches it.
                if (data[i + 7] == u'\r' && i + 8 < size && data[i + 8] == u'\n') {
                    add(start, i + 7, h, low, high);
                    start = i + 9;
                    break;
                }
                h = mixBlock(h, low, high);
                i += 8;
                continue;
            }
            const qsizetype feedAt = i + (__builtin_ctz(mask) >> 1);
            const qsizetype end = feedAt > i && data[feedAt - 1] == u'\r' ? feedAt - 1 : feedAt;
            add(start, end, h, low, high);
            start = feedAt + 1;
            break;
        }
    }
#else
    lines = splitLines(text, hashLine);
#endif
}

// Below this many code units in each text, a thread to split one of them costs more than it
// saves.
constexpr qsizetype parallelSplitCodeUnits = 131'072;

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
        if (equality == Equality::exact)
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
                const int id = m_size++;
                m_slots[slot] = (tag << 32) | quint64(quint32(id));
                // Searching by hash alone never looks at the texts again.
                if (m_equality == Equality::exact)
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

    [[nodiscard]] size_t size() const { return size_t(m_size); }

private:
    static constexpr quint64 emptySlot = ~quint64(0);
    Equality m_equality;
    std::vector<quint64> m_slots;
    std::vector<QStringView> m_lines;
    size_t m_mask = 0;
    int m_size = 0;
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

// A shortest edit script, with the line ids it was found with.
struct Script
{
    std::vector<char> removed;  ///< per old line
    std::vector<char> inserted; ///< per new line
    std::vector<int> oldIds;    ///< per old line
    std::vector<int> newIds;    ///< per new line
    std::vector<int> uses;      ///< per id: the lines of both texts that have it
};

// Marks a shortest edit script: removed[i] for old lines, inserted[j] for new lines.
void editScript(const std::vector<Line> &oldLines, const std::vector<Line> &newLines,
                Equality equality, Script &script)
{
    const int n = int(oldLines.size());
    const int m = int(newLines.size());
    script.removed.assign(size_t(n), 0);
    script.inserted.assign(size_t(m), 0);
    char *const removed = script.removed.data();
    char *const inserted = script.inserted.data();

    LineTable table(size_t(n) + size_t(m), equality);
    std::vector<int> &oldIds = script.oldIds;
    std::vector<int> &newIds = script.newIds;
    oldIds.resize(size_t(n));
    newIds.resize(size_t(m));
    // Fetching slots a little ahead hides most of the table's cache misses.
    constexpr int ahead = 16;
    for (int i = 0; i < n; ++i) {
        if (i + ahead < n)
            table.prefetch(oldLines[size_t(i + ahead)]);
        oldIds[size_t(i)] = table.intern(oldLines[size_t(i)]);
    }
    for (int j = 0; j < m; ++j) {
        if (j + ahead < m)
            table.prefetch(newLines[size_t(j + ahead)]);
        newIds[size_t(j)] = table.intern(newLines[size_t(j)]);
    }
    script.uses.assign(table.size(), 0);
    for (int id : oldIds)
        ++script.uses[size_t(id)];
    for (int id : newIds)
        ++script.uses[size_t(id)];

    // A common start and end is part of every shortest script.
    int lo = 0;
    while (lo < n && lo < m && oldIds[size_t(lo)] == newIds[size_t(lo)])
        ++lo;
    int oldHi = n, newHi = m;
    while (oldHi > lo && newHi > lo && oldIds[size_t(oldHi - 1)] == newIds[size_t(newHi - 1)]) {
        --oldHi;
        --newHi;
    }
    if (lo == oldHi) {
        std::fill(inserted + lo, inserted + newHi, 1);
        return;
    }
    if (lo == newHi) {
        std::fill(removed + lo, removed + oldHi, 1);
        return;
    }

    // A line the other side lacks is removed or inserted in every script; leaving such lines
    // out of the search keeps the result shortest and makes wholly rewritten stretches cheap.
    std::vector<char> inOld(table.size(), 0), inNew(table.size(), 0);
    for (int i = lo; i < oldHi; ++i)
        inOld[size_t(oldIds[size_t(i)])] = 1;
    for (int j = lo; j < newHi; ++j)
        inNew[size_t(newIds[size_t(j)])] = 1;
    std::vector<int> a, aAt, b, bAt;
    a.reserve(size_t(oldHi - lo));
    aAt.reserve(size_t(oldHi - lo));
    b.reserve(size_t(newHi - lo));
    bAt.reserve(size_t(newHi - lo));
    for (int i = lo; i < oldHi; ++i) {
        const int id = oldIds[size_t(i)];
        if (inNew[size_t(id)]) {
            a.push_back(id);
            aAt.push_back(i);
        } else {
            removed[i] = 1;
        }
    }
    for (int j = lo; j < newHi; ++j) {
        const int id = newIds[size_t(j)];
        if (inOld[size_t(id)]) {
            b.push_back(id);
            bAt.push_back(j);
        } else {
            inserted[j] = 1;
        }
    }
    inOld = {};
    inNew = {};

    std::vector<char> aRemoved(a.size(), 0), bInserted(b.size(), 0);
    Myers(a.data(), int(a.size()), b.data(), int(b.size()), aRemoved.data(), bInserted.data())
        .run(0, int(a.size()), 0, int(b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        if (aRemoved[i])
            removed[aAt[i]] = 1;
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (bInserted[j])
            inserted[bAt[j]] = 1;
    }
}

// The rows of a script, or none if it keeps as the same two lines whose texts differ.
std::optional<QList<DiffLine>> rowsOf(const std::vector<Line> &oldLines,
                                      const std::vector<Line> &newLines, const Script &script)
{
    // A text that several rows show (a blank line, a lone brace) is made once and shared by
    // them, which saves an allocation per row. Ids found by hash may still join different
    // texts, so a shared text is only taken by a line that equals it.
    std::vector<int> sharedAt(script.uses.size(), -1);
    std::vector<QString> shared;
    const auto share = [&](const std::vector<Line> &lines, const std::vector<int> &ids) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t id = size_t(ids[i]);
            // Three lines make at least two rows; two may be one row shown as the same.
            if (sharedAt[id] < 0 && script.uses[id] >= 3) {
                sharedAt[id] = int(shared.size());
                shared.push_back(lines[i].text.toString());
            }
        }
    };
    share(oldLines, script.oldIds);
    share(newLines, script.newIds);
    const auto textOf = [&](QStringView line, int id) {
        const int slot = sharedAt[size_t(id)];
        if (slot >= 0 && QStringView(shared[size_t(slot)]) == line)
            return shared[size_t(slot)];
        return line.toString();
    };

    const size_t oldCount = oldLines.size();
    const size_t newCount = newLines.size();
    const std::vector<char> &removed = script.removed;
    const std::vector<char> &inserted = script.inserted;
    QList<DiffLine> rows;
    rows.reserve(qsizetype(oldCount + size_t(std::count(inserted.begin(), inserted.end(), 1))));
    const auto append = [&](DiffLine::Kind kind, QString &&text, std::optional<qsizetype> o,
                            std::optional<qsizetype> n) {
        rows.emplaceBack(DiffLine{rows.size(), kind, std::move(text), o, n});
    };
    size_t o = 0, n = 0;
    for (;;) {
        while (o < oldCount && removed[o]) {
            append(DiffLine::Kind::removed, textOf(oldLines[o].text, script.oldIds[o]),
                   qsizetype(o + 1), std::nullopt);
            ++o;
        }
        if (n == newCount)
            break;
        if (inserted[n]) {
            append(DiffLine::Kind::added, textOf(newLines[n].text, script.newIds[n]), std::nullopt,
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
        append(DiffLine::Kind::same, textOf(oldLine, script.oldIds[o]), qsizetype(o + 1),
               qsizetype(n + 1));
        ++o;
        ++n;
    }
    return rows;
}

QList<DiffLine> diffLines(const std::vector<Line> &oldLines, const std::vector<Line> &newLines)
{
    Script script;
    editScript(oldLines, newLines, Equality::byHash, script);
    if (std::optional<QList<DiffLine>> rows = rowsOf(oldLines, newLines, script))
        return std::move(*rows);
    // Two different lines shared a hash and were paired: search again comparing texts.
    editScript(oldLines, newLines, Equality::exact, script);
    return *rowsOf(oldLines, newLines, script);
}

QString gapText(qsizetype count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" unchanged line") : QStringLiteral(" unchanged lines"));
}

} // namespace

QString DiffLine::kindName() const
{
    return rawValue(kind);
}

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
    if (std::optional<QString> decoded = readUtf8Text(path))
        return decoded;
    const std::optional<QByteArray> file = readSmallFile(path);
    if (!file)
        return std::nullopt;
    return decode(*file);
}

std::optional<QString> decode(QByteArrayView data)
{
    if (data.isEmpty())
        return QString();

    const auto byte = [&](qsizetype i) { return uchar(data[i]); };
    if (data.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return decodeUtf16(data.sliced(2), QStringConverter::Utf16LE);
    if (data.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        return decodeUtf16(data.sliced(2), QStringConverter::Utf16BE);

    const QByteArrayView head = data.first(std::min(data.size(), sniffBytes));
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
    std::vector<Line> oldLines, newLines;
    // Large texts are split side by side, the new one on a thread of its own. Its lines go to
    // room made here, so that they live in this thread's heap like everything else.
    std::optional<std::jthread> helper;
    if (oldText.size() >= parallelSplitCodeUnits && newText.size() >= parallelSplitCodeUnits) {
        newLines.reserve(expectedLines(newText.size()));
        try {
            helper.emplace([&] { splitAndHash(newText, newLines); });
        } catch (const std::system_error &) {
        }
    }
    splitAndHash(oldText, oldLines);
    if (helper)
        helper->join();
    else
        splitAndHash(newText, newLines);
    return diffLines(oldLines, newLines);
}

QList<DiffLine> collapse(const QList<DiffLine> &rows, qsizetype context)
{
    const qsizetype count = rows.size();
    context = std::max<qsizetype>(context, 0);
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < count; ++i) {
        if (rows[i].kind != DiffLine::Kind::same)
            changed.push_back(i);
    }
    if (changed.empty())
        return {};

    // A row is kept when a changed row lies within `context` rows of it: the kept rows form
    // stretches around the changed ones, merged where they touch, with a gap row between them.
    QList<DiffLine> result;
    const auto gap = [&](qsizetype hidden) {
        if (hidden > 0)
            result.append(DiffLine{result.size(), DiffLine::Kind::gap, gapText(hidden),
                                   std::nullopt, std::nullopt});
    };
    qsizetype shown = 0; // rows before this one are kept or hidden already
    for (size_t k = 0; k < changed.size();) {
        const qsizetype first = std::max(changed[k] - context, shown);
        qsizetype last = changed[k];
        while (++k < changed.size() && changed[k] - context <= last + context + 1)
            last = changed[k];
        last = std::min(last + context, count - 1);
        gap(first - shown);
        for (qsizetype i = first; i <= last; ++i) {
            DiffLine row = rows[i];
            row.id = result.size();
            result.append(std::move(row));
        }
        shown = last + 1;
    }
    gap(count - shown);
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
