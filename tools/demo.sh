#!/usr/bin/env bash
# Installs what is missing, builds the default preset and opens the host application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh
cmake --preset default
cmake --build --preset default

host=build/default/bin/corvane-host
if [[ ! -x "$host" ]]; then
  echo "demo: the host application comes with the host (not built yet)"
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a "$host" "$@"
fi
exec "$host" "$@"
