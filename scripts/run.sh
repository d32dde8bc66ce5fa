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

# The demo folder is its own lock: each run holds it shared while its Yestercopy runs, and
# making the demo anew needs it alone, so that it never pulls the files from under a window.
demo=${DEMO_DIR:-demo}
[[ $demo == /* ]] || demo=$PWD/$demo
mkdir -p "$demo"
exec 9<"$demo"
if $new_demo || [ ! -e "$demo/.yestercopy-demo" ]; then
    # A window that was just quit lets go of the demo within a moment.
    if ! flock -x -w 5 9; then
        echo "   Yestercopy is running on the demo in $demo/: quit it, then run this command" \
            "again. The demo stays as it is." >&2
        exit 1
    fi
    echo "== Making the demo system in $demo/"
    "$build/platform/demo/yc-demo" "$demo" >/dev/null
else
    echo "== Using the demo system made earlier in $demo/, with what was done in it; after" \
        "an update of Yestercopy, or to start over, make it anew with --new-demo"
fi
flock -s 9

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
