#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo system and starts the application on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "The Yestercopy window is not built yet: so far this repository holds the version engine,"
echo "the simulated Time Machine system and the other-apps catalogue. Run the tests with"
echo "  bash scripts/test.sh"
