#!/usr/bin/env bash
# Installs what is missing, builds the default preset and opens the host application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh
cmake --preset default
cmake --build --preset default

host=build/default/bin/corvane-host
# The demo host folder: the host seeds its databases, registry and settings there on the first
# start and keeps them between runs (delete the folder to start afresh).
export CORVANE_HOST_DIR="${CORVANE_HOST_DIR:-$HOME/.local/share/corvane-demo}"
echo "demo: host folder $CORVANE_HOST_DIR"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No display to log in on: open 仓库调拨 once as the administrator on a virtual display,
  # close its window as soon as it shows, and exit.
  if [[ $# -eq 0 ]]; then
    echo "demo: no display; opening 仓库调拨 once under xvfb-run"
    set -- --user 系统管理员 --open 仓库调拨 --close-modal --quit-after-close
  fi
  exec xvfb-run -a "$host" "$@"
fi
exec "$host" "$@"
