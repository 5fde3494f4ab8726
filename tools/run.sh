#!/usr/bin/env bash
# Installs what is needed, builds, and runs what runs so far.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release > /dev/null
cmake --build build/release -j "$(nproc)"
echo "The player program is not built yet; the engine libraries are in build/release/bin."
