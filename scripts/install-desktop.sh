#!/usr/bin/env bash
# Installs Yestercopy's desktop entry and its file-manager action "Previous Versions…" for the
# current user: the entry offers Yestercopy under "Open With" › other application, and the action
# appears in the context menu of KDE's Dolphin (a service menu) and of GNOME Files (a script).
# The entry names no file types, so Yestercopy never becomes the default opener of any of them.
# Usage: bash scripts/install-desktop.sh [path of the built yestercopy program]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath -- "${1:-build/Yestercopy/yestercopy}")
if [ ! -x "$program" ]; then
    echo "No Yestercopy program at $program: build it first (bash scripts/run.sh)." >&2
    exit 1
fi
data=${XDG_DATA_HOME:-$HOME/.local/share}
desktop="Yestercopy/shell/desktop"

# The path as a value of the desktop entry format, where \ and control characters are escaped.
entry_string() {
    local text=$1 out='' c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in
            '\') out+='\\' ;;
            $'\n') out+='\n' ;;
            $'\t') out+='\t' ;;
            $'\r') out+='\r' ;;
            *) out+=$c ;;
        esac
    done
    printf '%s' "$out"
}

# The path as one argument of Exec=: in double quotes with \ " ` $ escaped by a backslash and
# % doubled, then written as an entry value (so each of those backslashes is doubled too).
exec_argument() {
    local text=$1 out='' c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in
            '\' | '"' | '`' | '$') out+='\'"$c" ;;
            '%') out+='%%' ;;
            *) out+=$c ;;
        esac
    done
    printf '"%s"' "$(entry_string "$out")"
}

# The path as one word of a POSIX shell script: in single quotes, each ' written as '\''.
shell_word() {
    local text=$1 out='' c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [ "$c" = "'" ]; then out+="'\\''"; else out+=$c; fi
    done
    printf "'%s'" "$out"
}

exec_value=$(exec_argument "$program")
path_value=$(entry_string "$program")

install_from() { # template destination
    mkdir -p "$(dirname "$2")"
    local line
    while IFS= read -r line || [ -n "$line" ]; do
        # Quoted replacements are inserted as they are (no & or \ handling).
        line=${line//@YESTERCOPY_EXEC@/"$exec_value"}
        line=${line//@YESTERCOPY_PATH@/"$path_value"}
        printf '%s\n' "$line"
    done <"$1" >"$2"
    echo "Installed $2"
}
install_from "$desktop/yestercopy.desktop.in" "$data/applications/yestercopy.desktop"
install_from "$desktop/yestercopy-servicemenu.desktop.in" \
    "$data/kio/servicemenus/yestercopy-previous-versions.desktop"
chmod +x "$data/kio/servicemenus/yestercopy-previous-versions.desktop"

script="$data/nautilus/scripts/Previous Versions…"
mkdir -p "$(dirname "$script")"
{
    printf '%s\n' '#!/bin/sh' \
        '# Hands the files chosen in GNOME Files to Yestercopy'"'"'s "Previous Versions…".'
    printf 'exec %s --service "$@"\n' "$(shell_word "$program")"
} >"$script"
chmod +x "$script"
echo "Installed $script"
# Also drops what an earlier entry that named file types left in the user's cache.
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" || true
