#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/), runs them one after another and writes
# bench/RESULTS.md: our engine next to GNU diff, cmp, du, find and cp on the same generated
# inputs.
# Takes ten to twelve minutes and up to 3 GiB of space in $TMPDIR (or /tmp). Never run in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

bash scripts/setup.sh
if [ ! -x /usr/bin/time ]; then
    echo "note: /usr/bin/time is missing (Debian package 'time'): peak memory is not measured" >&2
fi

build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DYESTERCOPY_BUILD_BENCH=ON -DYESTERCOPY_BUILD_TESTS=OFF >/dev/null
# In the order of the issue that asked for them; any other benchmark after them.
programs=(bench_textdiff bench_compare bench_locator bench_scan)
for source in bench/bench_*.cpp; do
    name=$(basename "$source" .cpp)
    [[ " ${programs[*]} " == *" $name "* ]] || programs+=("$name")
done
cmake --build "$build" --parallel 4 --target "${programs[@]}"

# The benchmarks' inputs go to a folder of our own, removed even when the run is interrupted.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
results="$scratch/results.tsv"
export TMPDIR="$scratch"
load=$(cut -d' ' -f1-3 /proc/loadavg)
for program in "${programs[@]}"; do
    echo "== $program" >&2
    "$build/bench/$program" >>"$results"
done
elapsed=$(($(date +%s) - started))

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
memory=$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
version() { "$@" --version 2>/dev/null | head -n1; }

{
    echo "# Benchmark results"
    echo
    echo "Written by \`bash bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'); the whole run,"
    echo "build included, took $((elapsed / 60)) min $((elapsed % 60)) s."
    echo
    echo "- Machine: $(nproc) cores (\`nproc\`), ${cpu:-unknown CPU}, $memory of memory," \
        "Linux $(uname -r); load average $load when the run began"
    echo "- Peers: $(version diff), $(version cmp), $(version du)," \
        "$(version find), $(version cp) (with \`sync -f\`)"
    echo "- Ours: the engine (YesterKit) built as Release with $(version "${CXX:-c++}")"
    echo
    echo "Each figure is the median of the runs given in the notes, the two sides taking turns"
    echo "(ours, the peer's, ours, the peer's, …) so that a change in the machine's load touches"
    echo "both alike. Both sides start from the same warm page cache: every input is read once"
    echo "before the timing, and each side runs once untimed where the cache decides. A peer's time"
    echo "is that of its process, from launch to exit, with its output sent to /dev/null; ours is"
    echo "that of the engine's calls in this process. Figures are milliseconds, except in the rows"
    echo "named for memory, which give MiB; \"> n\" is a peer stopped unfinished after n ms."
    echo "ratio = ours / peer: below 1 means we are faster; the goal is the largest ratio allowed."
    echo "On a shared or virtual machine the figures move by 10 to 20 % from one run to the next,"
    echo "so a ratio that close to its goal may land on either side of it in another run."
    echo
    echo "| case | ours | peer | peer's | ratio | goal | met | notes |"
    echo "|---|--:|---|--:|--:|--:|---|---|"
    awk -F'\t' '
        function cell(text) { gsub(/\|/, "\\|", text); return text == "-" ? "–" : text }
        function goal(g) { return g == "-" ? "–" : "≤ " g }
        function verdict(r, g) {
            if (g == "-" || r == "-") return "–"
            return (r + 0 <= g + 0) ? "met" : "**not met**"
        }
        NF >= 7 {
            printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", cell($1), $2,
                ($3 == "-" ? "–" : "`" cell($3) "`"), cell($4), cell($5), goal($6),
                verdict($5, $6), cell($7)
        }' "$results"
    echo
    echo "## The goals"
    echo
    awk -F'\t' '
        $6 != "-" {
            group = $1 ~ /^text diff/ ? "Text diff within its goals against diff --minimal" \
                  : $1 ~ /^byte comparison/ ? "Byte comparison within 1.1× of cmp" \
                  : $1 ~ /^folder measuring/ ? "Folder measuring within 1.2× of du + find" \
                  : $1 ~ /^restore a copy/ ? "Restore a Copy within 1.5× of cp -a + sync -f" : $1
            if (!(group in seen)) { seen[group] = 1; order[++n] = group; ok[group] = 1 }
            if ($5 + 0 > $6 + 0) { ok[group] = 0; worst[group] = worst[group] " " $1 " (" $5 ")" }
        }
        END {
            for (i = 1; i <= n; ++i) {
                g = order[i]
                if (ok[g]) printf "- %s: met in every case.\n", g
                else printf "- %s: **not met** in:%s.\n", g, worst[g]
            }
        }' "$results"
    awk -F'\t' '
        $7 ~ /\(goal: / {
            total++
            if ($7 ~ /, not met\)/) bad = bad "; " $1
        }
        END {
            if (!total) exit
            label = "Goals stated in the notes (window stalls, memory, stopping a comparison)"
            if (bad == "") printf "- %s: met in every case.\n", label
            else printf "- %s: **not met** in: %s.\n", label, substr(bad, 3)
        }' "$results"
} >bench/RESULTS.md

echo "Wrote bench/RESULTS.md (${elapsed} s in all)." >&2
