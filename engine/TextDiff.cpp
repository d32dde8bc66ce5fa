#include "TextDiff.h"

#include "FileDescriptor.h"
#include "NativePath.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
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
        // A sequence the piece leaves unfinished waits for the next piece; a sequence that is
        // no sequence at all the decoder reports itself.
        const qsizetype tail =
            filled - NativePath::wholeCharacters({piece.get(), filled}, filled).size();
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
// confirmed by comparing the texts, so it only has to spread lines well. forEachHashedLine()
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

// The end of the line that starts at `start`, without its CR LF or LF, and where the next line
// starts.
std::pair<qsizetype, qsizetype> lineEnd(const char16_t *data, qsizetype size, qsizetype start)
{
    const qsizetype feed = nextFeed(data, size, start);
    if (feed < 0)
        return {size, size};
    return {feed > start && data[feed - 1] == u'\r' ? feed - 1 : feed, feed + 1};
}

// Calls onLine(start, length, hash) for every line of `text` in order: a CR LF ends a line like
// an LF, and a final empty piece is no line.
template<typename Hash, typename OnLine>
void forEachLine(QStringView text, Hash hash, OnLine onLine)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size;) {
        const auto [end, next] = lineEnd(data, size, start);
        const QStringView line = text.sliced(start, end - start);
        onLine(start, end - start, hash(line));
        start = next;
    }
}

// forEachLine(text, hashLine, onLine) in one pass: each block of eight code units is searched for
// the line feed and, when it holds none, mixed into the line's hash at once, while it is loaded.
template<typename OnLine> void forEachHashedLine(QStringView text, OnLine onLine)
{
#if defined(__SSE2__)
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
        onLine(start, end - start, finishHash(h, low, high, end - start));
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
    forEachLine(text, hashLine, onLine);
#endif
}

// Below this many code units in each text, a thread to prepare one of them costs more than it
// saves.
constexpr qsizetype parallelCodeUnits = 131'072;

// The bits set in each byte. The build targets processors without a popcount instruction,
// where std::popcount is a call.
constexpr std::array<quint8, 256> bitsIn = [] {
    std::array<quint8, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = quint8(std::popcount(byte));
    return table;
}();

// Where a line starts: lines are found from the nearest such mark before them.
struct Mark
{
    qsizetype line = 0;   ///< its number, from 0
    qsizetype offset = 0; ///< where it starts in the text
};

// Marks one line in every 256, so that any line is found quickly (a few kilobytes of text are
// searched for it) at next to no cost per line.
constexpr qsizetype markEvery = 256;

// The lines that start in a stretch of a text.
struct Stretch
{
    std::vector<Mark> marks; ///< numbered from the stretch's first line
    qsizetype count = 0;
};

// Counts the lines of `data` that start in [from, to), where `from` starts a line and `to`
// starts one or ends the text, marking every 256th.
Stretch scan(const char16_t *data, qsizetype from, qsizetype to)
{
    Stretch result;
    if (from >= to)
        return result;
    std::vector<Mark> &marks = result.marks;
    qsizetype &count = result.count;
    marks.push_back({0, from});
    count = 1;
    // A feed at `last` starts no line in the stretch.
    const qsizetype last = to - 1;
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi16(u'\n');
    for (; i + 16 <= last; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        // One bit per code unit.
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(low, feed), _mm_cmpeq_epi16(high, feed))));
        if (mask == 0)
            continue;
        const qsizetype found = bitsIn[mask & 0xff] + bitsIn[mask >> 8];
        // The line after the block's feed number `next` (from 0) is the next to mark; 16 code
        // units start one such line at most.
        const qsizetype next = (markEvery - count % markEvery) % markEvery;
        if (next < found) {
            for (qsizetype k = 0; k < next; ++k)
                mask &= mask - 1;
            marks.push_back({count + next, i + std::countr_zero(mask) + 1});
        }
        count += found;
    }
#endif
    for (; i < last; ++i) {
        if (data[i] != u'\n')
            continue;
        if (count % markEvery == 0)
            marks.push_back({count, i + 1});
        ++count;
    }
    return result;
}

// One of the two texts compared, with marks enough to find the lines its rows show quickly.
struct TextLines
{
    QString text;
    std::vector<Mark> marks; ///< by line, at most 256 lines apart
    qsizetype count = 0;     ///< the lines its marks reach, from the first

    // Appends the marks of `stretch`, whose lines follow those counted so far.
    void append(const Stretch &stretch)
    {
        for (const Mark &mark : stretch.marks)
            marks.push_back({count + mark.line, mark.offset});
        count += stretch.count;
    }
};

// Reads the lines of a text by number, quickly when each is the one after the one before.
class LineReader
{
public:
    explicit LineReader(const TextLines &lines)
        : m_lines(&lines)
    {}

    QStringView line(qsizetype number)
    {
        const char16_t *const data = QStringView(m_lines->text).utf16();
        const qsizetype size = m_lines->text.size();
        if (number < m_next || number - m_next >= markEvery) {
            const std::vector<Mark> &marks = m_lines->marks;
            const Mark &mark =
                *(std::upper_bound(marks.begin(), marks.end(), number,
                                   [](qsizetype n, const Mark &m) { return n < m.line; }) -
                  1);
            m_next = mark.line;
            m_at = mark.offset;
        }
        for (; m_next < number; ++m_next)
            m_at = lineEnd(data, size, m_at).second;
        const auto [end, next] = lineEnd(data, size, m_at);
        const QStringView result(data + m_at, end - m_at);
        m_at = next;
        ++m_next;
        return result;
    }

private:
    const TextLines *m_lines;
    qsizetype m_next = 0; ///< the number of the line starting at m_at
    qsizetype m_at = 0;
};

// The position where the two texts first differ among their first `limit` code units.
qsizetype firstDifference(const char16_t *a, const char16_t *b, qsizetype limit)
{
    // Whole pieces by memcmp, which is fast; the piece that differs unit by unit.
    constexpr qsizetype piece = 2048;
    qsizetype i = 0;
    while (i + piece <= limit && std::memcmp(a + i, b + i, piece * sizeof(char16_t)) == 0)
        i += piece;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// How many code units the two texts end with alike, at most `limit`.
qsizetype commonEnd(const char16_t *aEnd, const char16_t *bEnd, qsizetype limit)
{
    constexpr qsizetype piece = 2048;
    qsizetype i = 0;
    while (i + piece <= limit &&
           std::memcmp(aEnd - i - piece, bEnd - i - piece, piece * sizeof(char16_t)) == 0)
        i += piece;
    while (i < limit && aEnd[-i - 1] == bEnd[-i - 1])
        ++i;
    return i;
}

// ---- The difference --------------------------------------------------------------------------

// Gives every distinct line of one text a small integer, so that the search compares integers.
// Open addressing; each slot holds the upper half of the hash beside the id, so that most
// probes touch only the slot array. It grows with the distinct lines, not with all of them.
class LineTable
{
public:
    // Room for about `expected` distinct lines before it grows.
    LineTable(Equality equality, size_t expected)
        : m_equality(equality)
    {
        size_t capacity = 1024;
        while (capacity < 2 * expected)
            capacity *= 2;
        rehash(capacity);
    }

    void prefetch(quint64 hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    int intern(quint64 hash, QStringView line)
    {
        if (2 * (m_hashes.size() + 1) > m_slots.size())
            rehash(2 * m_slots.size());
        size_t slot = 0;
        if (const int id = find(hash, line, slot); id >= 0)
            return id;
        const int id = int(m_hashes.size());
        m_slots[slot] = (hash >> 32 << 32) | quint32(id);
        m_hashes.push_back(hash);
        if (m_equality == Equality::exact)
            m_lines.push_back(line);
        return id;
    }

    // The id of `line`, or −1 if the table does not have it.
    [[nodiscard]] int find(quint64 hash, QStringView line) const
    {
        size_t slot = 0;
        return find(hash, line, slot);
    }

    [[nodiscard]] size_t size() const { return m_hashes.size(); }
    [[nodiscard]] quint64 hashOf(int id) const { return m_hashes[size_t(id)]; }
    // The line with `id`; empty when the table tells lines apart by their hashes alone.
    [[nodiscard]] QStringView lineOf(int id) const
    {
        return m_equality == Equality::exact ? m_lines[size_t(id)] : QStringView();
    }

private:
    static constexpr quint64 emptySlot = ~quint64(0);

    // The id of `line`, or −1 with `slot` the free slot where it would go.
    int find(quint64 hash, QStringView line, size_t &slot) const
    {
        const quint64 tag = hash >> 32;
        for (slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const quint64 value = m_slots[slot];
            if (value == emptySlot)
                return -1;
            if ((value >> 32) == tag) {
                const int id = int(quint32(value));
                // Searching by hash alone never looks at the texts again.
                if (m_equality == Equality::byHash || m_lines[size_t(id)] == line)
                    return id;
            }
        }
    }

    void rehash(size_t capacity)
    {
        m_slots.assign(capacity, emptySlot);
        m_mask = capacity - 1;
        for (size_t id = 0; id < m_hashes.size(); ++id) {
            size_t slot = m_hashes[id] & m_mask;
            while (m_slots[slot] != emptySlot)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = (m_hashes[id] >> 32 << 32) | quint32(id);
        }
    }

    Equality m_equality;
    std::vector<quint64> m_slots;
    std::vector<quint64> m_hashes;    ///< per id
    std::vector<QStringView> m_lines; ///< per id, when telling lines apart exactly
    size_t m_mask = 0;
};

// The lines between two offsets of one text, as ids of a table of that text's own, with where
// each starts.
struct Interned
{
    std::vector<int> ids;
    std::unique_ptr<LineTable> table;
    /// Where each line starts, and one more: where a line after the last would start, past the
    /// end of the text when no line feed ends the last.
    std::vector<qsizetype> starts;

    // The lines as a stretch of their text.
    [[nodiscard]] Stretch stretch() const
    {
        Stretch result;
        result.count = qsizetype(ids.size());
        for (size_t k = 0; k < ids.size(); k += markEvery)
            result.marks.push_back({qsizetype(k), starts[k]});
        return result;
    }

    // The line `k` of `text`, without its line ending.
    [[nodiscard]] QStringView line(const QString &text, size_t k) const
    {
        const char16_t *const data = QStringView(text).utf16();
        const qsizetype begin = starts[k];
        qsizetype end = starts[k + 1] - 1;
        if (end < text.size() && end > begin && data[end - 1] == u'\r')
            --end;
        return QStringView(data + begin, end - begin);
    }
};

// Between two looks at the stop request while interning, at most this many code units: a
// fraction of a millisecond.
constexpr qsizetype unitsBetweenLooks = 262'144;

// The lines of `whole` from `from` (a line start) to `to` (one too, or the end), as ids; none
// when `stop` was requested first.
std::optional<Interned> intern(const QString &whole, qsizetype from, qsizetype to,
                               TextDiff::detail::LineHash hash, Equality equality,
                               const std::stop_token &stop)
{
    const QStringView text = QStringView(whole).sliced(from, to - from);
    const size_t expected = size_t(text.size() / 48 + 16);
    Interned result;
    result.table = std::make_unique<LineTable>(equality, std::min<size_t>(expected, 65'536));
    LineTable &table = *result.table;
    std::vector<int> &ids = result.ids;
    std::vector<qsizetype> &starts = result.starts;
    ids.reserve(expected);
    starts.reserve(expected + 1);
    // Each line's slot is fetched a few lines before it is interned, which hides most of the
    // table's cache misses.
    struct Pending
    {
        qsizetype start;
        qsizetype length;
        quint64 hash;
    };
    constexpr size_t ahead = 16;
    Pending ring[ahead];
    size_t added = 0;
    const auto internOne = [&](const Pending &line) {
        ids.push_back(table.intern(line.hash, text.sliced(line.start, line.length)));
    };
    const auto add = [&](qsizetype start, qsizetype length, quint64 h) {
        starts.push_back(from + start);
        Pending &slot = ring[added++ % ahead];
        if (added > ahead)
            internOne(slot);
        slot = {start, length, h};
        table.prefetch(h);
    };
    // A piece of whole lines at a time, with a look at the stop request before each.
    const char16_t *const data = text.utf16();
    for (qsizetype piece = 0; piece < text.size();) {
        if (stop.stop_requested())
            return std::nullopt;
        qsizetype end = text.size();
        if (end - piece > unitsBetweenLooks) {
            const qsizetype feed = nextFeed(data, text.size(), piece + unitsBetweenLooks);
            end = feed < 0 ? text.size() : feed + 1;
        }
        const auto addInPiece = [&](qsizetype start, qsizetype length, quint64 h) {
            add(piece + start, length, h);
        };
        const QStringView part = text.sliced(piece, end - piece);
        if (hash)
            forEachLine(part, hash, addInPiece);
        else
            forEachHashedLine(part, addInPiece);
        piece = end;
    }
    for (size_t k = added > ahead ? added - ahead : 0; k < added; ++k)
        internOne(ring[k % ahead]);
    starts.push_back(text.endsWith(u'\n') ? to : to + 1);
    return result;
}

// Gives the lines of the new text the ids that the old text's table has for them, and ids after
// those to lines that only the new text has. The number of ids in all.
int unify(const Interned &old, Interned &now)
{
    std::vector<int> ids(now.table->size());
    int next = int(old.table->size());
    for (size_t k = 0; k < ids.size(); ++k) {
        const int id = old.table->find(now.table->hashOf(int(k)), now.table->lineOf(int(k)));
        ids[k] = id >= 0 ? id : next++;
    }
    for (int &id : now.ids)
        id = ids[size_t(id)];
    return next;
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

// ---- Rows ----------------------------------------------------------------------------------

namespace TextDiff {

namespace {

struct Texts
{
    TextLines old;
    TextLines now;
};

// Rows of one kind that follow each other: lines of the texts one after another, or one gap.
struct Run
{
    qsizetype row = 0;  ///< its first row
    qint32 oldLine = 0; ///< the first old line it shows (or hides), from 0
    qint32 newLine = 0; ///< the first new line it shows (or hides), from 0
    qint32 lines = 0;   ///< lines shown, or hidden by a gap
    DiffLine::Kind kind = DiffLine::Kind::same;

    [[nodiscard]] qsizetype rows() const { return kind == DiffLine::Kind::gap ? 1 : lines; }
};

// A row's fields, its text still inside the texts.
struct RowView
{
    DiffLine::Kind kind = DiffLine::Kind::same;
    QStringView text;        ///< empty for a gap
    qsizetype oldNumber = 0; ///< from 1; 0 for none
    qsizetype newNumber = 0;
    qsizetype hidden = 0; ///< for a gap

    bool operator==(const RowView &other) const = default;
};

} // namespace

struct Rows::Data
{
    std::shared_ptr<const Texts> texts;
    std::vector<Run> runs;
    qsizetype size = 0;

    // Appends lines as rows, to the last run when they continue it.
    void add(DiffLine::Kind kind, qsizetype oldLine, qsizetype newLine, qsizetype lines)
    {
        if (lines <= 0)
            return;
        if (!runs.empty() && kind != DiffLine::Kind::gap) {
            Run &last = runs.back();
            const bool oldFollows = last.oldLine + last.lines == oldLine;
            const bool newFollows = last.newLine + last.lines == newLine;
            if (last.kind == kind && (kind == DiffLine::Kind::removed ? oldFollows
                                      : kind == DiffLine::Kind::added ? newFollows
                                                                      : oldFollows && newFollows)) {
                last.lines += qint32(lines);
                size += lines;
                return;
            }
        }
        const Run run{size, qint32(oldLine), qint32(newLine), qint32(lines), kind};
        runs.push_back(run);
        size += run.rows();
    }

    static RowView view(const Run &run, qsizetype offset, QStringView oldLine, QStringView newLine)
    {
        switch (run.kind) {
        case DiffLine::Kind::same:
            return {run.kind, oldLine, run.oldLine + offset + 1, run.newLine + offset + 1, 0};
        case DiffLine::Kind::removed:
            return {run.kind, oldLine, run.oldLine + offset + 1, 0, 0};
        case DiffLine::Kind::added:
            return {run.kind, newLine, 0, run.newLine + offset + 1, 0};
        case DiffLine::Kind::gap:
            break;
        }
        return {run.kind, {}, 0, 0, run.lines};
    }
};

namespace {

// Reads the rows of a list one after another.
class RowCursor
{
public:
    explicit RowCursor(const Rows::Data &data)
        : m_data(data)
        , m_old(data.texts->old)
        , m_new(data.texts->now)
    {}

    bool next(RowView &row)
    {
        if (m_run == m_data.runs.size())
            return false;
        const Run &run = m_data.runs[m_run];
        const qsizetype offset = m_offset;
        const bool showsOld =
            run.kind == DiffLine::Kind::same || run.kind == DiffLine::Kind::removed;
        const QStringView oldLine = showsOld ? m_old.line(run.oldLine + offset) : QStringView();
        const QStringView newLine =
            run.kind == DiffLine::Kind::added ? m_new.line(run.newLine + offset) : QStringView();
        row = Rows::Data::view(run, offset, oldLine, newLine);
        if (++m_offset == run.rows()) {
            ++m_run;
            m_offset = 0;
        }
        return true;
    }

private:
    const Rows::Data &m_data;
    LineReader m_old;
    LineReader m_new;
    size_t m_run = 0;
    qsizetype m_offset = 0;
};

DiffLine toDiffLine(const RowView &row, qsizetype id, QString text)
{
    const auto number = [](qsizetype n) {
        return n > 0 ? std::optional<qsizetype>(n) : std::nullopt;
    };
    return DiffLine{id, row.kind,
                    row.kind == DiffLine::Kind::gap ? gapText(row.hidden) : std::move(text),
                    number(row.oldNumber), number(row.newNumber)};
}

// Many rows show the same short line ("}", "else"): the texts of recent short lines are kept,
// so that such a row shares its text rather than allocating one of its own.
class ShortTexts
{
public:
    QString text(QStringView line)
    {
        if (line.size() > longest)
            return line.toString();
        QString &kept = m_kept[hashLine(line) % slotCount];
        if (kept != line)
            kept = line.toString();
        return kept;
    }

private:
    static constexpr qsizetype longest = 16;
    static constexpr size_t slotCount = 256;
    QString m_kept[slotCount];
};

} // namespace

// Makes the rows of a comparison and of its shortened form.
class RowsBuilder
{
public:
    // The rows that turn the lines of `oldText` into those of `newText`.
    static std::optional<Rows> compare(const QString &oldText, const QString &newText,
                                       EditScript::Method method, detail::LineHash hash,
                                       const std::stop_token &stop)
    {
        auto texts = std::make_shared<Texts>();
        texts->old.text = oldText;
        texts->now.text = newText;
        const char16_t *const a = QStringView(oldText).utf16();
        const char16_t *const b = QStringView(newText).utf16();
        const qsizetype aSize = oldText.size();
        const qsizetype bSize = newText.size();

        // The whole lines both texts begin with, and those they end with, are the same rows in
        // every shortest script: only the lines between them are searched.
        qsizetype start = firstDifference(a, b, std::min(aSize, bSize));
        while (start > 0 && a[start - 1] != u'\n')
            --start;
        qsizetype aEnd = aSize, bEnd = bSize;
        {
            const qsizetype alike = commonEnd(a + aSize, b + bSize, std::min(aSize, bSize) - start);
            aEnd = aSize - alike;
            bEnd = bSize - alike;
            const auto startsLine = [&](const char16_t *text, qsizetype at) {
                return at == start || text[at - 1] == u'\n';
            };
            if (!startsLine(a, aEnd) || !startsLine(b, bEnd)) {
                // Past the first line feed of the common end, the two are at a line start.
                const qsizetype feed = nextFeed(a, aSize, aEnd);
                const qsizetype skip = feed < 0 ? alike : feed + 1 - aEnd;
                aEnd += skip;
                bEnd += skip;
            }
        }
        // The lines of the common start and end are counted and marked once, in the old text,
        // the searched lines of each text interned; on two threads when the texts are large.
        std::optional<Interned> oldInterned, nowInterned;
        Stretch head, tail;
        {
            const auto first = [&] {
                head = scan(a, 0, start);
                oldInterned = intern(oldText, start, aEnd, hash, Equality::byHash, stop);
            };
            const auto second = [&] {
                tail = scan(a, aEnd, aSize);
                nowInterned = intern(newText, start, bEnd, hash, Equality::byHash, stop);
            };
            std::optional<std::jthread> helper;
            if (aSize >= parallelCodeUnits && bSize >= parallelCodeUnits) {
                try {
                    helper.emplace(second);
                } catch (const std::system_error &) {
                }
            }
            first();
            if (helper)
                helper->join();
            else
                second();
        }
        if (!oldInterned || !nowInterned)
            return std::nullopt;
        Interned old = std::move(*oldInterned);
        Interned now = std::move(*nowInterned);
        // Rows show the old text's lines but for added ones, which lie among the searched lines
        // of the new text: the new text needs marks for those alone.
        const qsizetype before = head.count;
        texts->old.append(head);
        texts->old.append(old.stretch());
        texts->old.append(tail);
        texts->now.count = before;
        texts->now.append(now.stretch());

        for (const Equality equality : {Equality::byHash, Equality::exact}) {
            if (equality == Equality::exact) {
                oldInterned = intern(oldText, start, aEnd, hash, equality, stop);
                nowInterned = intern(newText, start, bEnd, hash, equality, stop);
                if (!oldInterned || !nowInterned)
                    return std::nullopt;
                old = std::move(*oldInterned);
                now = std::move(*nowInterned);
            }
            if (stop.stop_requested())
                return std::nullopt;
            const int idCount = unify(old, now);
            std::vector<char> removed(old.ids.size(), 0), inserted(now.ids.size(), 0);
            if (!EditScript::mark(old.ids, now.ids, idCount, removed.data(), inserted.data(), stop,
                                  method))
                return std::nullopt;
            auto data = std::make_shared<Rows::Data>();
            data->add(DiffLine::Kind::same, 0, 0, before);
            if (!addMiddle(*data, *texts, before, old, now, removed, inserted,
                           equality == Equality::byHash))
                continue;
            const qsizetype oldAfter = before + qsizetype(removed.size());
            const qsizetype newAfter = before + qsizetype(inserted.size());
            data->add(DiffLine::Kind::same, oldAfter, newAfter, texts->old.count - oldAfter);
            data->texts = std::move(texts);
            return Rows(std::move(data));
        }
        Q_UNREACHABLE();
        return std::nullopt;
    }

    // `rows` with each long unchanged stretch cut down to `context` lines at either end that
    // touches a change, the rest of it one gap.
    static Rows collapse(const Rows &rows, qsizetype context)
    {
        const Rows::Data *const data = rows.m_data.get();
        if (!data || std::all_of(data->runs.begin(), data->runs.end(),
                                 [](const Run &run) { return run.kind == DiffLine::Kind::same; }))
            return Rows();
        // No stretch is longer than the list, so a larger context changes nothing.
        context = std::clamp<qsizetype>(context, 0, data->size);
        auto result = std::make_shared<Rows::Data>();
        result->texts = data->texts;
        const std::vector<Run> &runs = data->runs;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run &run = runs[i];
            if (run.kind != DiffLine::Kind::same) {
                result->add(run.kind, run.oldLine, run.newLine, run.lines);
                continue;
            }
            // Runs of the same kind never follow each other: a change lies on each side that
            // has a run.
            const qsizetype head = i > 0 ? std::min<qsizetype>(context, run.lines) : 0;
            const qsizetype tail =
                i + 1 < runs.size() ? std::min<qsizetype>(context, run.lines) : 0;
            if (head + tail >= run.lines) {
                result->add(run.kind, run.oldLine, run.newLine, run.lines);
                continue;
            }
            const qsizetype hidden = run.lines - head - tail;
            result->add(run.kind, run.oldLine, run.newLine, head);
            result->add(DiffLine::Kind::gap, run.oldLine + head, run.newLine + head, hidden);
            result->add(run.kind, run.oldLine + head + hidden, run.newLine + head + hidden, tail);
        }
        return Rows(std::move(result));
    }

private:
    // Appends the rows of the searched lines, which follow `before` lines in both texts, as the
    // script marks them. False if it keeps two lines as the same whose texts differ, which only
    // a search by hash can do.
    static bool addMiddle(Rows::Data &data, const Texts &texts, qsizetype before,
                          const Interned &old, const Interned &now,
                          const std::vector<char> &removed, const std::vector<char> &inserted,
                          bool check)
    {
        const size_t oldCount = removed.size();
        const size_t newCount = inserted.size();
        size_t o = 0, n = 0;
        for (;;) {
            const size_t removedFrom = o;
            while (o < oldCount && removed[o])
                ++o;
            data.add(DiffLine::Kind::removed, before + qsizetype(removedFrom),
                     before + qsizetype(n), qsizetype(o - removedFrom));
            if (n == newCount)
                break;
            if (inserted[n]) {
                const size_t addedFrom = n;
                while (n < newCount && inserted[n])
                    ++n;
                data.add(DiffLine::Kind::added, before + qsizetype(o),
                         before + qsizetype(addedFrom), qsizetype(n - addedFrom));
                continue;
            }
            if (o == oldCount)
                break;
            const size_t sameFrom = o;
            const size_t sameNewFrom = n;
            while (o < oldCount && n < newCount && !removed[o] && !inserted[n]) {
                if (check && old.line(texts.old.text, o) != now.line(texts.now.text, n))
                    return false;
                ++o;
                ++n;
            }
            data.add(DiffLine::Kind::same, before + qsizetype(sameFrom),
                     before + qsizetype(sameNewFrom), qsizetype(o - sameFrom));
        }
        return true;
    }
};

Rows::Rows() = default;

Rows::Rows(std::shared_ptr<const Data> data)
    : m_data(std::move(data))
{}

qsizetype Rows::size() const
{
    return m_data ? m_data->size : 0;
}

DiffLine Rows::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < size());
    const std::vector<Run> &runs = m_data->runs;
    const auto run = std::upper_bound(runs.begin(), runs.end(), index,
                                      [](qsizetype i, const Run &r) { return i < r.row; }) -
                     1;
    const qsizetype offset = index - run->row;
    const bool showsOld = run->kind == DiffLine::Kind::same || run->kind == DiffLine::Kind::removed;
    const QStringView oldLine =
        showsOld ? LineReader(m_data->texts->old).line(run->oldLine + offset) : QStringView();
    const QStringView newLine = run->kind == DiffLine::Kind::added
                                    ? LineReader(m_data->texts->now).line(run->newLine + offset)
                                    : QStringView();
    const RowView row = Data::view(*run, offset, oldLine, newLine);
    return toDiffLine(row, index, row.text.toString());
}

Counts Rows::counts() const
{
    Counts result;
    if (!m_data)
        return result;
    for (const Run &run : m_data->runs) {
        if (run.kind == DiffLine::Kind::removed)
            result.removed += run.lines;
        else if (run.kind == DiffLine::Kind::added)
            result.added += run.lines;
    }
    return result;
}

QList<DiffLine> Rows::toList() const
{
    QList<DiffLine> result;
    if (!m_data)
        return result;
    result.reserve(m_data->size);
    RowCursor cursor(*m_data);
    ShortTexts texts;
    for (RowView row; cursor.next(row);)
        result.append(toDiffLine(row, result.size(), texts.text(row.text)));
    return result;
}

bool Rows::operator==(const Rows &other) const
{
    if (m_data == other.m_data)
        return true;
    if (size() != other.size())
        return false;
    if (size() == 0)
        return true;
    RowCursor mine(*m_data), theirs(*other.m_data);
    for (RowView a, b; mine.next(a) && theirs.next(b);) {
        if (!(a == b))
            return false;
    }
    return true;
}

} // namespace TextDiff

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
    forEachLine(
        text, [](QStringView) { return quint64(0); },
        [&](qsizetype start, qsizetype length, quint64) {
            result.append(text.sliced(start, length));
        });
    return result;
}

std::optional<Rows> compare(const QString &oldText, const QString &newText,
                            const std::stop_token &stop)
{
    return RowsBuilder::compare(oldText, newText, EditScript::Method::automatic, nullptr, stop);
}

QList<DiffLine> diff(const QString &oldText, const QString &newText)
{
    return compare(oldText, newText)->toList();
}

Rows collapse(const Rows &rows, qsizetype context)
{
    return RowsBuilder::collapse(rows, context);
}

QList<DiffLine> collapse(const QList<DiffLine> &rows, qsizetype context)
{
    const qsizetype count = rows.size();
    // No stretch is longer than the list, so a larger context changes nothing; this also keeps
    // the sums below from overflowing.
    context = std::clamp<qsizetype>(context, 0, count);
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

std::optional<Rows> detail::compareWith(const QString &oldText, const QString &newText,
                                        EditScript::Method method, LineHash hash,
                                        const std::stop_token &stop)
{
    return RowsBuilder::compare(oldText, newText, method, hash, stop);
}

} // namespace TextDiff
