#!/usr/bin/env bash
# Installs Yestercopy's desktop entry and its file-manager action "Previous Versions…" for the
# current user: the entry offers Yestercopy under "Open With" › other application, and the action
# appears in the context menu of KDE's Dolphin (a service menu) and of GNOME Files (a script).
# The entry names no file types, so Yestercopy never becomes the default opener of any of them.
# Usage: bash scripts/install-desktop.sh [path of the built yestercopy program]
#        bash scripts/install-desktop.sh --remove     (removes the three files it installs)
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
desktop="$checkout/Yestercopy/shell/desktop"
data=${XDG_DATA_HOME:-$HOME/.local/share}
entry="$data/applications/yestercopy.desktop"
service_menu="$data/kio/servicemenus/yestercopy-previous-versions.desktop"
script="$data/nautilus/scripts/Previous Versions…"

if [ "${1-}" = --remove ]; then
    for file in "$entry" "$service_menu" "$script"; do
        if [ -e "$file" ] || [ -L "$file" ]; then
            rm -f -- "$file"
            echo "Removed $file"
        fi
    done
    command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" || true
    exit 0
fi

# A relative path names a program from the caller's folder; without one, this checkout's build.
# Links stay as they are, so that a link at a path an entry can name serves for a program at
# one it cannot; only "." components and repeated slashes go, which name the same file.
program=${1:-$checkout/build/Yestercopy/yestercopy}
[[ $program == /* ]] || program=$PWD/$program
while [[ $program == *//* ]]; do program=${program//\/\//\/}; done
while [[ $program == */./* ]]; do program=${program//\/.\//\/}; done
program=${program%/.}
if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    echo "No Yestercopy program at $program: build it first (bash scripts/run.sh)." >&2
    exit 1
fi
# The entry's values are UTF-8 text, and GLib cannot launch a program whose quoted path holds a
# % (it would take it for a field code): such a path would give an entry that does not start.
if ! printf '%s' "$program" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    echo "Not installed: the program's path is not UTF-8 text, which a desktop entry cannot" \
        "name: $program. Move the program, or link it, to a path in UTF-8." >&2
    exit 1
fi
if [[ $program == *%* ]]; then
    echo "Not installed: the program's path holds a %, which desktop entries cannot name:" \
        "$program. Move the program, or link it, to a path without one." >&2
    exit 1
fi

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

# The path as one argument of Exec=: in double quotes with \ " ` $ escaped by a backslash, then
# written as an entry value (so each of those backslashes is doubled too).
exec_argument() {
    local text=$1 out='' c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in
            '\' | '"' | '`' | '$') out+='\'"$c" ;;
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
install_from "$desktop/yestercopy.desktop.in" "$entry"
install_from "$desktop/yestercopy-servicemenu.desktop.in" "$service_menu"
chmod +x "$service_menu"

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
echo "To remove them: bash $(printf '%q' "$checkout/scripts/install-desktop.sh") --remove"
