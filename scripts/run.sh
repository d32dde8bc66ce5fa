#!/usr/bin/env bash
# Installs what is missing, builds the application, makes the demo system and starts Yestercopy
# on it. Arguments are passed to Yestercopy (a file or folder to open).
set -euo pipefail

# A relative path is the caller's, as with every command: made absolute before the script moves
# to the repository. Options pass as they are.
items=()
for argument in "$@"; do
    case "$argument" in
        -* | /*) items+=("$argument") ;;
        *) items+=("$PWD/$argument") ;;
    esac
done
set -- ${items[@]+"${items[@]}"}

cd "$(dirname "$0")/.."

echo "== Checking the Debian packages Yestercopy needs"
bash scripts/setup.sh

build=${BUILD_DIR:-build}
echo "== Building Yestercopy in $build/ (the first build takes a minute or two)"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel --target yestercopy yc-demo yc-simtm

demo="$PWD/demo"
echo "== Making the demo system in $demo/"
"$build/platform/demo/yc-demo" "$demo" >/dev/null

# The window keeps a failed opening to itself; the terminal says it first.
for item in "$@"; do
    case "$item" in -*) continue ;; esac
    if [ ! -e "$item" ] && [ ! -L "$item" ]; then
        echo "   There is nothing at $item (the demo's files are in $demo/Users/demo/)." >&2
    fi
done

# The demo's own tools and volumes, and the demo user's home: the Trash, the settings and "~"
# stay inside the demo.
export YESTERCOPY_SYSTEM_ROOT="$demo"
export HOME="$demo/Users/demo"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

app="$build/Yestercopy/yestercopy"
echo "== Starting Yestercopy on the demo (its home folder is $HOME)"
echo "   Try Documents/Notes.txt, Recipes or Mail Archive in it; quit with Ctrl+Q or by closing the window."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "   There is no display here: Yestercopy starts under Xvfb, a virtual display nobody sees."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$app" "$@"
fi
exec "$app" "$@"
