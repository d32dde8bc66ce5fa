#pragma once

#include <span>
#include <stop_token>

/// Shortest edit scripts between two sequences of small integers (the interned lines of two
/// texts). Synchronous; the work can be stopped from another thread.
namespace EditScript {

/// How a script is searched for. Every method finds a shortest script; where several are
/// equally short, they may pick different ones.
enum class Method {
    /// Myers where its cost, which grows with the number of edits, stays below that of the
    /// bit-parallel search; the bit-parallel search elsewhere.
    automatic,
    /// Myers' O((N+M)·D) search from both ends at once, in linear space.
    myers,
    /// The longest common subsequence 64 elements per machine word, O(N·M/64), with the
    /// alignment recovered by splitting in the middle (Hirschberg), in linear space.
    bitParallel,
};

/// Marks a shortest edit script that turns `a` into `b`: removed[i] for every element of `a`
/// that it removes and inserted[j] for every element of `b` that it inserts. Both arrays come
/// zeroed, with a.size() and b.size() entries. Elements are ids from 0 to idCount − 1.
/// False when `stop` was requested before the script was found; the marks are then partial.
[[nodiscard]] bool mark(std::span<const int> a, std::span<const int> b, int idCount, char *removed,
                        char *inserted, const std::stop_token &stop = {},
                        Method method = Method::automatic);

} // namespace EditScript
