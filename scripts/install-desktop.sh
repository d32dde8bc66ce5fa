#!/usr/bin/env bash
# Installs Yestercopy's desktop entry and its file-manager action "Previous Versions…" for the
# current user: the entry lets file managers open files and folders with Yestercopy; the action
# appears in the context menu of KDE's Dolphin (a service menu) and of GNOME Files (a script).
# Usage: bash scripts/install-desktop.sh [path of the built yestercopy program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/Yestercopy/yestercopy}")
if [ ! -x "$program" ]; then
    echo "No Yestercopy program at $program: build it first (bash scripts/run.sh)." >&2
    exit 1
fi
data=${XDG_DATA_HOME:-$HOME/.local/share}
desktop="Yestercopy/shell/desktop"
# The program's path goes into Exec= quoted, as the desktop entry format asks.
quoted="\"${program//\"/\\\"}\""

install_from() { # template destination
    mkdir -p "$(dirname "$2")"
    local template
    template=$(<"$1")
    printf '%s\n' "${template//@YESTERCOPY_EXEC@/$quoted}" >"$2"
    echo "Installed $2"
}
install_from "$desktop/yestercopy.desktop.in" "$data/applications/yestercopy.desktop"
install_from "$desktop/yestercopy-servicemenu.desktop.in" \
    "$data/kio/servicemenus/yestercopy-previous-versions.desktop"
chmod +x "$data/kio/servicemenus/yestercopy-previous-versions.desktop"

script="$data/nautilus/scripts/Previous Versions…"
mkdir -p "$(dirname "$script")"
cat >"$script" <<SCRIPT
#!/bin/sh
# Hands the files chosen in GNOME Files to Yestercopy's "Previous Versions…".
exec $quoted --service "\$@"
SCRIPT
chmod +x "$script"
echo "Installed $script"
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" || true
