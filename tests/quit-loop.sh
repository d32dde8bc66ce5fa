#!/usr/bin/env bash
# Quits starting runs of the built application by each quit signal (SIGTERM, SIGINT, SIGHUP,
# SIGQUIT) at random moments, on a busy machine, and checks that every run ends with status 0
# and leaves no core dump. Long (a few minutes): not part of ctest.
#
#     bash tests/quit-loop.sh [quits] [build folder]
#
# quits defaults to 200, the build folder to build/. Four runs (QUIT_LANES) start at once, each
# in a runtime folder of its own, beside eight busy loops; half of them open an item, so that
# the launch's backup check, the scan and the comparison are all under way when the signal comes.
set -euo pipefail
cd "$(dirname "$0")/.."

quits=${1:-200}
build=$(cd "${2:-build}" && pwd)
app="$build/Yestercopy/yestercopy"
demoTool="$build/platform/demo/yc-demo"
for program in "$app" "$demoTool"; do
    if [ ! -x "$program" ]; then
        echo "No $program: build first (cmake --build $build)." >&2
        exit 2
    fi
done

work=$(mktemp -d)
busy=()
cleanup() {
    for pid in ${busy[@]+"${busy[@]}"}; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

"$demoTool" "$work/demo" >/dev/null
root=$(cd "$work/demo" && pwd -P)
mkdir -p "$work/cores"
# Cores land in the folder the run starts in (the kernel's pattern is a plain "core" here);
# each run gets its own.
ulimit -c unlimited

for _ in $(seq 8); do
    (while :; do :; done) &
    busy+=("$!")
done

signals=(TERM INT HUP QUIT)
items=("" "$root/Users/demo/Recipes" "" "$root/Users/demo/Documents/Notes.txt")
lanes=${QUIT_LANES:-4}
failed=0
ran=0

# One quit: starts the application, waits until it takes the quit signals and then up to 2
# seconds more (the launch's clean-up, backup check and scan run then), sends the signal, waits for the end (at most 60 seconds, then kills it and
# counts a failure).
quitOnce() {
    local number=$1 lane=$2
    local runtime="$work/runtime-$lane" folder="$work/cores/$number"
    local signal=${signals[$((RANDOM % ${#signals[@]}))]}
    local item=${items[$((RANDOM % ${#items[@]}))]}
    local milliseconds=$((RANDOM % 2000))
    local pause
    pause=$(printf '%d.%03d' $((milliseconds / 1000)) $((milliseconds % 1000)))
    mkdir -p "$runtime" "$folder"
    chmod 700 "$runtime"
    local status=0
    (
        cd "$folder"
        export QT_QPA_PLATFORM=offscreen YESTERCOPY_SYSTEM_ROOT="$root"
        export HOME="$root/Users/demo" XDG_RUNTIME_DIR="$runtime"
        unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
        if [ -n "$item" ]; then
            exec "$app" "$item" >/dev/null 2>"$folder/stderr"
        fi
        exec "$app" >/dev/null 2>"$folder/stderr"
    ) &
    local pid=$!
    # The moments count from when the run takes the quit signals (before that, one ends the
    # process by its default action: it has not begun anything to undo).
    local caught=0 tries=0
    while [ $tries -lt 600 ] && kill -0 "$pid" 2>/dev/null; do
        caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
        [ $((16#${caught:-0} & 16#4007)) -eq $((16#4007)) ] && break
        sleep 0.01
        tries=$((tries + 1))
    done
    sleep "$pause"
    kill -s "$signal" "$pid" 2>/dev/null || true
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -s KILL "$pid" 2>/dev/null || true
        echo "quit $number (SIG$signal after ${pause}s${item:+, $item}): still running after 60 s"
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    wait "$pid" || status=$?
    local cores
    cores=$(find "$folder" -name 'core*' | wc -l)
    if [ "$status" -ne 0 ] || [ "$cores" -ne 0 ]; then
        echo "quit $number (SIG$signal after ${pause}s${item:+, $item}): status $status, $cores core(s) in $folder"
        sed 's/^/    /' "$folder/stderr" | tail -5
        return 1
    fi
    rm -rf "$folder"
    return 0
}

number=0
while [ $number -lt "$quits" ]; do
    pids=()
    for lane in $(seq $lanes); do
        [ $number -lt "$quits" ] || break
        number=$((number + 1))
        quitOnce "$number" "$lane" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do
        ran=$((ran + 1))
        wait "$pid" || failed=$((failed + 1))
    done
done

echo "$ran quits, $failed failed"
if [ $failed -ne 0 ]; then
    # Keep the cores for a look.
    trap - EXIT
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    echo "cores and logs are in $work/cores"
    exit 1
fi
