#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo system and starts the application on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --parallel
demo="$PWD/demo"
"$build/platform/demo/yc-demo" "$demo"
echo
echo "The demo system is ready in $demo (YESTERCOPY_SYSTEM_ROOT=$demo)."
echo "The Yestercopy window is not built yet: this repository holds the version engine, the"
echo "simulated Time Machine system and the other-apps catalogue so far. Try the simulated tools:"
echo "  YESTERCOPY_SYSTEM_ROOT=$demo $demo/usr/bin/tmutil listbackups"
