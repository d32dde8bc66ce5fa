#!/usr/bin/env bash
# Installs what is missing, builds the application, makes the demo system unless it is there
# already, and starts Yestercopy on it. Arguments are passed to Yestercopy (a file or folder to
# open), but for --new-demo, which makes the demo anew: its restored copies, Trash and settings
# start over. BUILD_DIR and DEMO_DIR name other folders for the build and the demo (relative
# ones in the repository).
set -euo pipefail

# A relative path is the caller's, as with every command: made absolute before the script moves
# to the repository. Options, empty arguments and addresses (file: URLs, sftp://…) pass as they
# are: Yestercopy reads them itself.
address='^([Ff][Ii][Ll][Ee]:|[A-Za-z][A-Za-z0-9+.-]*://)'
# Whether an argument is Yestercopy's own to read rather than a path of the caller's.
as_given() { [[ -z $1 || $1 == -* || $1 =~ $address ]]; }
new_demo=false
items=()
for argument in "$@"; do
    if [ "$argument" = --new-demo ]; then
        new_demo=true
    elif as_given "$argument" || [[ $argument == /* ]]; then
        items+=("$argument")
    else
        items+=("$PWD/$argument")
    fi
done
set -- ${items[@]+"${items[@]}"}

cd "$(dirname "$0")/.."

echo "== Checking the Debian packages Yestercopy needs"
bash scripts/setup.sh

build=${BUILD_DIR:-build}
echo "== Building Yestercopy in $build/ (the first build takes some minutes, up to a quarter" \
    "of an hour on a slow or busy machine; later ones only what changed)"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel --target yestercopy yc-demo yc-simtm

demo=${DEMO_DIR:-demo}
[[ $demo == /* ]] || demo=$PWD/$demo
demo=$(realpath -ms -- "$demo")
parent=$(dirname "$demo")
mkdir -p "$parent"

# One run at a time looks at the demo and makes it: a run that comes while another makes it
# waits, and then uses what that one made.
exec 8<"$parent"
if ! flock -n -x 8; then
    echo "== Waiting for the other run of this command, which is making the demo in $demo/"
    flock -x 8
fi

# Whether a window may run on the demo. Every run of this command holds the demo folder shared
# while its window runs (fd 9, held by a helper below), and every window, however it was
# started, holds Yestercopy's own lock in the user's private runtime folder ($XDG_RUNTIME_DIR,
# else yestercopy-<uid> in the temporary folder). Taking both keeps new windows off the demo
# while it is made anew (a launch waits for the lock).
demo_in_use() {
    exec 9<"$demo" && ! flock -n -x 9 && return 0
    local folder
    for folder in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR"} \
        "$(realpath -m -- "${TMPDIR:-/tmp}")/yestercopy-$(id -u)"; do
        [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] || continue
        local lock
        exec {lock}>>"$folder/yestercopy.lock" || continue
        flock -n -x "$lock" || return 0
        held_locks+=("$lock")
    done
    return 1
}
held_locks=()

# Why the earlier demo cannot be removed whole, or nothing: a folder in it that the caller
# cannot empty (or, for root, a file made immutable), or something mounted in it.
unremovable() {
    local root_only=()
    [ "$(id -u)" -eq 0 ] && root_only=(-o '(' ! -type d ! -type l ! -writable ')')
    find "$demo" '(' -type d '(' ! -readable -o ! -writable -o ! -executable ')' ')' \
        ${root_only[@]+"${root_only[@]}"} -printf '%p cannot be changed by you\n' -quit \
        2>/dev/null || true
    local escaped=${demo//\\/\\134}
    escaped=${escaped// /\\040}
    escaped=${escaped//$'\t'/\\011}
    escaped=${escaped//$'\n'/\\012}
    below="$escaped/" awk 'index($5, ENVIRON["below"]) == 1 { print $5 " is mounted"; exit }' \
        /proc/self/mountinfo
}

# Ends the run, saying why, with the demo as it was.
refuse() {
    if [ "$earlier" = demo ]; then
        echo "   $1 The demo in $demo/ stays as it is." >&2
    else
        echo "   $1" >&2
    fi
    exit 1
}

# The demo is made beside its place and then moved there, so that what stands at its place is
# always a whole demo: the earlier one, until it is moved aside, whole, by one rename.
earlier=
if $new_demo || [ ! -e "$demo/.yestercopy-demo" ]; then
    if [ -e "$demo" ] || [ -L "$demo" ]; then
        if [ -d "$demo" ] && [ ! -L "$demo" ] && [ -e "$demo/.yestercopy-demo" ]; then
            earlier=demo
        elif [ -d "$demo" ] && [ ! -L "$demo" ] && [ -z "$(ls -A -- "$demo")" ]; then
            earlier=empty
        else
            echo "   $demo/ is not a demo made by this command: move it away, or name another" \
                "folder with DEMO_DIR." >&2
            exit 1
        fi
    fi
    if [ "$earlier" = demo ]; then
        if demo_in_use; then
            refuse "Yestercopy is running: quit it, then run this command again."
        fi
        why=$(unremovable)
        [ -z "$why" ] || refuse "The earlier demo in $demo/ cannot be removed whole: $why."
    fi
    echo "== Making the demo system in $demo/"
    new=$(mktemp -d "$parent/.$(basename "$demo").new-XXXXXX")
    chmod "$(umask -S)" "$new"
    if ! "$build/platform/demo/yc-demo" "$new" >/dev/null; then
        rm -rf -- "$new"
        refuse "The demo could not be made."
    fi
    aside=
    if [ "$earlier" = demo ]; then
        aside=$(mktemp -d "$parent/.$(basename "$demo").old-XXXXXX")
        if ! mv -T -- "$demo" "$aside"; then
            rm -rf -- "$new" "$aside"
            refuse "The earlier demo in $demo/ could not be moved aside."
        fi
    fi
    if ! mv -T -- "$new" "$demo"; then
        [ -z "$aside" ] || mv -T -- "$aside" "$demo"
        rm -rf -- "$new"
        refuse "The new demo could not be moved to $demo/."
    fi
    if [ -n "$aside" ] && ! rm -rf -- "$aside" 2>/dev/null; then
        echo "   What is left of the earlier demo could not be removed; it is in $aside/." >&2
    fi
else
    echo "== Using the demo system made earlier in $demo/, with what was done in it; after" \
        "an update of Yestercopy, or to start over, make it anew with --new-demo"
fi
exec 9<"$demo"
flock -s 9
for lock in ${held_locks[@]+"${held_locks[@]}"}; do
    exec {lock}>&-
done
exec 8<&-

# The window keeps a failed opening to itself; the terminal says it first.
for item in "$@"; do
    as_given "$item" && continue
    if [ ! -e "$item" ] && [ ! -L "$item" ]; then
        echo "   There is nothing at $item (the demo's files are in $demo/Users/demo/)." >&2
    fi
done

# The demo's own tools and volumes, and the demo user's home: the Trash, the settings and "~"
# stay inside the demo.
export YESTERCOPY_SYSTEM_ROOT="$demo"
export HOME="$demo/Users/demo"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

# Yestercopy takes this process's place; a helper that waits for it holds the demo's lock until
# it ends, so that neither Yestercopy nor a program it starts keeps the lock after it.
(
    trap '' HUP INT QUIT TERM
    exec tail --pid=$$ -s 0.2 -f /dev/null
) </dev/null >/dev/null 2>&1 &

app="$build/Yestercopy/yestercopy"
echo "== Starting Yestercopy on the demo (its home folder is $HOME)"
echo "   Try Documents/Notes.txt, Recipes or Mail Archive in it; quit with Ctrl+Q or by closing the window."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "   There is no display here: Yestercopy starts under Xvfb, a virtual display nobody sees."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$app" "$@" 9<&-
fi
exec "$app" "$@" 9<&-
