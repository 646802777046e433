#!/usr/bin/env bash
# Installs what is missing, builds a preset (default: "default", or e.g. "asan") and runs its tests.
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
