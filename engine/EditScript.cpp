#include "EditScript.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Word = std::uint64_t;
constexpr int wordBits = 64;
constexpr Word allOnes = ~Word(0);

// Myers is given at most this share of the bit-parallel search's cost, counted in its steps (a
// diagonal visited, or a pair of equal elements followed along it) against that search's
// words. On the machines measured a step costs 2 to 10 ns and a word about 1 ns, so Myers is
// kept only where it is clearly the faster, and giving up on it costs at most about a quarter
// of the search that follows. Only the choice depends on this, never the length of the result.
constexpr std::int64_t bitWordsPerMyersStep = 20;

// Between two looks at the stop request, at most about this many steps or words: well under a
// millisecond.
constexpr std::int64_t stepsBetweenLooks = 1 << 16;

// From this many words in a split's two passes on, the backward pass runs on a thread of its
// own beside the forward one.
constexpr std::int64_t parallelPassWords = std::int64_t(1) << 22;

// The longest common subsequence of a range of one sequence, the columns, and a range of the
// other, the rows, row by row with 64 columns to a word (Hyyrö's form of Allison and Dix's
// recurrence). After the rows, bit i of the vector is 0 exactly where the longest common
// subsequence of the first i + 1 columns is one longer than that of the first i.
class BitLcs
{
public:
    explicit BitLcs(int idCount)
        : m_local(size_t(idCount), -1)
    {}

    // The column position p in [cLo, cHi] at which a longest common subsequence of the two
    // ranges can be cut into one of cols[cLo, p) with rows[rLo, rMid) and one of
    // cols[p, cHi) with rows[rMid, rHi). The rows before rMid run forward through the columns,
    // those after it backward from the end, side by side when they are many. False when
    // stopped first.
    bool split(const int *cols, int cLo, int cHi, const int *rows, int rLo, int rMid, int rHi,
               const std::stop_token &stop, int &at)
    {
        const int n = cHi - cLo;
        index(cols, cLo, cHi);
        bool backwardDone = false;
        const auto backward = [&] {
            backwardDone = pass(m_backward, rows, rHi - 1, rMid - 1, -1, stop);
        };
        std::optional<std::jthread> helper;
        if (std::int64_t(m_words) * (rHi - rLo) >= parallelPassWords) {
            try {
                helper.emplace(backward);
            } catch (const std::system_error &) {
            }
        }
        const bool forwardDone = pass(m_forward, rows, rLo, rMid, 1, stop);
        if (helper)
            helper->join();
        else if (forwardDone)
            backward();
        unindex();
        if (!forwardDone || !backwardDone)
            return false;

        // Lengths before the cut from the forward vector's first p bits, after it from the
        // backward vector's first n − p bits (its columns run from the end); the best sum is
        // the whole length.
        const std::vector<Word> &forward = m_forward.vector;
        const std::vector<Word> &backwardVector = m_backward.vector;
        const auto bit = [](const std::vector<Word> &v, int i) {
            return int((v[size_t(i / wordBits)] >> (i % wordBits)) & 1);
        };
        int before = 0;
        int after = 0;
        for (int i = 0; i < n; ++i)
            after += 1 - bit(backwardVector, i);
        int best = after;
        int bestAt = 0;
        for (int p = 1; p <= n; ++p) {
            before += 1 - bit(forward, p - 1);
            after -= 1 - bit(backwardVector, n - p);
            if (before + after > best) {
                best = before + after;
                bestAt = p;
            }
        }
        at = cLo + bestAt;
        return true;
    }

private:
    // The columns as one pass sees them: forward from the first, or backward from the last.
    struct Direction
    {
        std::vector<int> positions; ///< the bit numbers of each distinct column, ascending
        std::vector<Word> masks;    ///< of the frequent distinct columns
        std::vector<Word> scratch;  ///< zero between rows
        std::vector<Word> vector;
    };

    // Each distinct column element gets its positions as bit numbers, in both directions; one
    // frequent enough to touch most words also gets a mask of its own, the others are set into
    // a scratch mask row by row and cleared again.
    void index(const int *cols, int cLo, int cHi)
    {
        const int n = cHi - cLo;
        m_words = (n + wordBits - 1) / wordBits;
        m_ids.clear();
        m_start.clear();
        for (int p = cLo; p < cHi; ++p) {
            int &local = m_local[size_t(cols[p])];
            if (local < 0) {
                local = int(m_ids.size());
                m_ids.push_back(cols[p]);
                m_start.push_back(0);
            }
            ++m_start[size_t(local)];
        }
        // Counts to starts.
        int total = 0;
        for (int &start : m_start)
            total += std::exchange(start, total);
        m_start.push_back(total);
        std::vector<int> &forward = m_forward.positions;
        std::vector<int> &backward = m_backward.positions;
        forward.resize(size_t(n));
        backward.resize(size_t(n));
        m_fill.assign(m_start.begin(), m_start.end() - 1);
        for (int t = 0; t < n; ++t)
            forward[size_t(m_fill[size_t(m_local[size_t(cols[cLo + t])])]++)] = t;
        for (size_t k = 0; k < m_ids.size(); ++k) {
            for (int i = m_start[k], j = m_start[k + 1] - 1; i < m_start[k + 1]; ++i, --j)
                backward[size_t(i)] = n - 1 - forward[size_t(j)];
        }

        m_dense.assign(m_ids.size(), -1);
        int denseCount = 0;
        for (size_t k = 0; k < m_ids.size(); ++k) {
            if (2 * (m_start[k + 1] - m_start[k]) >= m_words)
                m_dense[k] = denseCount++;
        }
        for (Direction *direction : {&m_forward, &m_backward}) {
            const size_t words = size_t(m_words);
            direction->masks.assign(size_t(denseCount) * words, 0);
            for (size_t k = 0; k < m_ids.size(); ++k) {
                if (m_dense[k] < 0)
                    continue;
                Word *mask = direction->masks.data() + size_t(m_dense[k]) * words;
                for (int i = m_start[k]; i < m_start[k + 1]; ++i) {
                    const int t = direction->positions[size_t(i)];
                    mask[t / wordBits] |= Word(1) << (t % wordBits);
                }
            }
            direction->scratch.assign(words, 0);
        }
    }

    void unindex()
    {
        for (int id : m_ids)
            m_local[size_t(id)] = -1;
    }

    // Runs the rows from `from` towards `to` (not included) by `step` through the direction's
    // vector.
    bool pass(Direction &direction, const int *rows, int from, int to, int step,
              const std::stop_token &stop) const
    {
        const size_t words = size_t(m_words);
        direction.vector.assign(words, allOnes);
        Word *const vector = direction.vector.data();
        Word *const scratch = direction.scratch.data();
        std::int64_t sinceLook = 0;
        for (int r = from; r != to; r += step) {
            const int local = m_local[size_t(rows[r])];
            if (local < 0)
                continue; // no column matches: the vector stays as it is
            const int *const first = direction.positions.data() + m_start[size_t(local)];
            const int *const last = direction.positions.data() + m_start[size_t(local) + 1];
            const int firstWord = *first / wordBits;
            const int lastWord = *(last - 1) / wordBits;
            if (m_dense[size_t(local)] >= 0) {
                row(vector, direction.masks.data() + size_t(m_dense[size_t(local)]) * words,
                    firstWord, lastWord);
            } else {
                for (const int *p = first; p != last; ++p)
                    scratch[*p / wordBits] |= Word(1) << (*p % wordBits);
                row(vector, scratch, firstWord, lastWord);
                for (const int *p = first; p != last; ++p)
                    scratch[*p / wordBits] = 0;
            }
            sinceLook += m_words - firstWord;
            if (sinceLook >= stepsBetweenLooks) {
                if (stop.stop_requested())
                    return false;
                sinceLook = 0;
            }
        }
        return true;
    }

    // V' = (V + (V & M)) | (V & ~M) over the words of `v`. Words below the mask's first
    // non-zero word cannot change; above its last, only while a carry runs on.
    void row(Word *v, const Word *mask, int firstWord, int lastWord) const
    {
        unsigned char carry = 0;
        for (int w = firstWord; w <= lastWord; ++w) {
            const Word old = v[w];
            const Word m = mask[w];
#if defined(__x86_64__)
            // Keeps the carry in the flags, where a 128-bit sum would pass it through memory.
            unsigned long long sum;
            carry = _addcarry_u64(carry, old, old & m, &sum);
            v[w] = sum | (old & ~m);
#else
            const unsigned __int128 sum = (unsigned __int128)old + (old & m) + carry;
            v[w] = Word(sum) | (old & ~m);
            carry = (unsigned char)(sum >> wordBits);
#endif
        }
        for (int w = lastWord + 1; carry != 0 && w < m_words; ++w) {
            const Word old = v[w];
            v[w] = (old + 1) | old;
            carry = old == allOnes ? 1 : 0;
        }
    }

    std::vector<int> m_local; // id → its index among the distinct columns, or −1
    std::vector<int> m_ids;   // index → id
    std::vector<int> m_start; // index → its first position; one more at the end
    std::vector<int> m_fill;
    std::vector<int> m_dense; // index → its mask, or −1
    Direction m_forward;
    Direction m_backward;
    int m_words = 0;
};

// Finds a shortest script by splitting the problem at a point that some shortest script
// passes through, found by Myers' search or by the bit-parallel one, and solving both parts.
class Solver
{
public:
    Solver(const int *a, int n, const int *b, int m, int idCount, char *removed, char *inserted,
           const std::stop_token &stop, EditScript::Method method)
        : m_a(a)
        , m_b(b)
        , m_n(n)
        , m_m(m)
        , m_idCount(idCount)
        , m_removed(removed)
        , m_inserted(inserted)
        , m_stop(stop)
        , m_method(method)
    {}

    bool solve(int aLo, int aHi, int bLo, int bHi)
    {
        return solve(aLo, aHi, bLo, bHi, m_method != EditScript::Method::bitParallel);
    }

private:
    enum class Outcome { found, tooCostly, stopped };

    bool solve(int aLo, int aHi, int bLo, int bHi, bool tryMyers)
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
                return true;
            }
            if (bLo == bHi) {
                std::fill(m_removed + aLo, m_removed + aHi, 1);
                return true;
            }
            if (aHi - aLo == 1 || bHi - bLo == 1) {
                matchSingle(aLo, aHi, bLo, bHi);
                return true;
            }
            if (m_stop.stop_requested())
                return false;
            // Both sides hold two elements or more and differ at both ends, so at least two
            // edits remain and each part of a split needs fewer than the whole.
            int x = 0;
            int y = 0;
            Outcome outcome = Outcome::tooCostly;
            if (tryMyers) {
                outcome = myersSplit(aLo, aHi, bLo, bHi, x, y);
                // The parts of a problem where Myers loses are alike: it would lose there too.
                tryMyers = outcome != Outcome::tooCostly;
            }
            if (outcome == Outcome::tooCostly)
                outcome = bitSplit(aLo, aHi, bLo, bHi, x, y);
            if (outcome == Outcome::stopped)
                return false;
            if (!solve(aLo, x, bLo, y, tryMyers))
                return false;
            aLo = x;
            bLo = y;
        }
    }

    // One side holds a single element: it is kept, paired with its first equal on the other
    // side, if it has one there.
    void matchSingle(int aLo, int aHi, int bLo, int bHi)
    {
        if (aHi - aLo == 1) {
            const int *const found = std::find(m_b + bLo, m_b + bHi, m_a[aLo]);
            std::fill(m_inserted + bLo, m_inserted + bHi, 1);
            if (found != m_b + bHi)
                m_inserted[found - m_b] = 0;
            else
                m_removed[aLo] = 1;
            return;
        }
        const int *const found = std::find(m_a + aLo, m_a + aHi, m_b[bLo]);
        std::fill(m_removed + aLo, m_removed + aHi, 1);
        if (found != m_a + aHi)
            m_removed[found - m_a] = 0;
        else
            m_inserted[bLo] = 1;
    }

    // What one split costs the bit-parallel search, in words: a pass over every row with the
    // longer side as columns.
    static std::int64_t bitWords(int n, int m)
    {
        const std::int64_t longer = std::max(n, m);
        const std::int64_t shorter = std::min(n, m);
        return (longer + wordBits - 1) / wordBits * shorter;
    }

    Outcome bitSplit(int aLo, int aHi, int bLo, int bHi, int &x, int &y)
    {
        if (!m_bits)
            m_bits = std::make_unique<BitLcs>(m_idCount);
        int at = 0;
        if (aHi - aLo >= bHi - bLo) {
            const int mid = bLo + (bHi - bLo) / 2;
            if (!m_bits->split(m_a, aLo, aHi, m_b, bLo, mid, bHi, m_stop, at))
                return Outcome::stopped;
            x = at;
            y = mid;
        } else {
            const int mid = aLo + (aHi - aLo) / 2;
            if (!m_bits->split(m_b, bLo, bHi, m_a, aLo, mid, aHi, m_stop, at))
                return Outcome::stopped;
            x = mid;
            y = at;
        }
        return Outcome::found;
    }

    // Myers' search from both ends at once: a point on a shortest path from (aLo, bLo) to
    // (aHi, bHi), found where the two searches meet. Diagonals are numbered x − y; the forward
    // search keeps the furthest x reached on each diagonal, the backward search the smallest.
    // Ties prefer a removal going forward and an insertion going backward. Gives up once it
    // has taken more steps than the bit-parallel search would.
    Outcome myersSplit(int aLo, int aHi, int bLo, int bHi, int &outX, int &outY)
    {
        if (m_forward.empty()) {
            m_forward.resize(size_t(m_n) + size_t(m_m) + 3);
            m_backward.resize(m_forward.size());
        }
        const std::int64_t budget = m_method == EditScript::Method::myers
                                        ? INT64_MAX
                                        : bitWords(aHi - aLo, bHi - bLo) / bitWordsPerMyersStep;
        std::int64_t steps = 0;
        std::int64_t nextLook = stepsBetweenLooks;

        // Locals, so that the compiler need not reload them after every store to the arrays.
        const int *const a = m_a;
        const int *const b = m_b;
        int *const fd = m_forward.data() + m_m + 1;
        int *const bd = m_backward.data() + m_m + 1;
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
                const int x0 = std::max(fd[d - 1] + 1, fd[d + 1]);
                int x = x0;
                int y = x - d;
                while (x < aHi && y < bHi && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                fd[d] = x;
                steps += 1 + (x - x0);
                if (steps >= nextLook) {
                    if (m_stop.stop_requested())
                        return Outcome::stopped;
                    nextLook = steps + stepsBetweenLooks;
                }
            }
            // The paths meet where the forward one has passed the backward one; the first such
            // diagonal in the order searched decides.
            if (odd) {
                for (int d = std::min(fmax, bmax - ((bmax - fmax) & 1)); d >= fmin && d >= bmin;
                     d -= 2) {
                    if (bd[d] <= fd[d]) {
                        outX = fd[d];
                        outY = fd[d] - d;
                        return Outcome::found;
                    }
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
                const int x0 = std::min(bd[d - 1], bd[d + 1] - 1);
                int x = x0;
                int y = x - d;
                while (x > aLo && y > bLo && a[x - 1] == b[y - 1]) {
                    --x;
                    --y;
                }
                bd[d] = x;
                steps += 1 + (x0 - x);
                if (steps >= nextLook) {
                    if (m_stop.stop_requested())
                        return Outcome::stopped;
                    nextLook = steps + stepsBetweenLooks;
                }
            }
            if (!odd) {
                for (int d = std::min(bmax, fmax - ((fmax - bmax) & 1)); d >= bmin && d >= fmin;
                     d -= 2) {
                    if (bd[d] <= fd[d]) {
                        outX = bd[d];
                        outY = bd[d] - d;
                        return Outcome::found;
                    }
                }
            }

            if (steps > budget)
                return Outcome::tooCostly;
        }
    }

    const int *m_a;
    const int *m_b;
    int m_n;
    int m_m;
    int m_idCount;
    char *m_removed;
    char *m_inserted;
    const std::stop_token &m_stop;
    EditScript::Method m_method;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
    std::unique_ptr<BitLcs> m_bits;
};

} // namespace

namespace EditScript {

bool mark(std::span<const int> a, std::span<const int> b, int idCount, char *removed,
          char *inserted, const std::stop_token &stop, Method method)
{
    const int n = int(a.size());
    const int m = int(b.size());

    // A common start and end is part of every shortest script.
    int lo = 0;
    while (lo < n && lo < m && a[size_t(lo)] == b[size_t(lo)])
        ++lo;
    int oldHi = n, newHi = m;
    while (oldHi > lo && newHi > lo && a[size_t(oldHi - 1)] == b[size_t(newHi - 1)]) {
        --oldHi;
        --newHi;
    }
    if (lo == oldHi) {
        std::fill(inserted + lo, inserted + newHi, 1);
        return true;
    }
    if (lo == newHi) {
        std::fill(removed + lo, removed + oldHi, 1);
        return true;
    }

    // An element the other side lacks is removed or inserted in every script; leaving such
    // elements out of the search keeps the result shortest and makes wholly rewritten
    // stretches cheap.
    std::vector<char> inA(size_t(idCount), 0), inB(size_t(idCount), 0);
    for (int i = lo; i < oldHi; ++i)
        inA[size_t(a[size_t(i)])] = 1;
    for (int j = lo; j < newHi; ++j)
        inB[size_t(b[size_t(j)])] = 1;
    // The elements both sides have, and where each stands.
    std::vector<int> aShared, aAt, bShared, bAt;
    for (int i = lo; i < oldHi; ++i) {
        if (inB[size_t(a[size_t(i)])]) {
            aShared.push_back(a[size_t(i)]);
            aAt.push_back(i);
        } else {
            removed[i] = 1;
        }
    }
    for (int j = lo; j < newHi; ++j) {
        if (inA[size_t(b[size_t(j)])]) {
            bShared.push_back(b[size_t(j)]);
            bAt.push_back(j);
        } else {
            inserted[j] = 1;
        }
    }
    inA = {};
    inB = {};
    if (stop.stop_requested())
        return false;

    const int n2 = int(aShared.size());
    const int m2 = int(bShared.size());
    std::vector<char> sharedRemoved(size_t(n2), 0), sharedInserted(size_t(m2), 0);
    Solver solver(aShared.data(), n2, bShared.data(), m2, idCount, sharedRemoved.data(),
                  sharedInserted.data(), stop, method);
    if (!solver.solve(0, n2, 0, m2))
        return false;
    for (int i = 0; i < n2; ++i) {
        if (sharedRemoved[size_t(i)])
            removed[aAt[size_t(i)]] = 1;
    }
    for (int j = 0; j < m2; ++j) {
        if (sharedInserted[size_t(j)])
            inserted[bAt[size_t(j)]] = 1;
    }
    return true;
}

} // namespace EditScript
