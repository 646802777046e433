#!/usr/bin/env bash
# Installs what is missing, builds the default preset and opens the host application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh
cmake --preset default
# Only what the demo runs: the host, the library, its goods picker and the rendezvous server
# (tools/test.sh builds the tests and benchmarks).
cmake --build --preset default --target corvane-host corvane corvane_picker corvane-rendezvous

host=build/default/bin/corvane-host
# The demo host folder: the host seeds its databases, registry and settings there on the first
# start and keeps them between runs (delete the folder to start afresh).
export CORVANE_HOST_DIR="${CORVANE_HOST_DIR:-$HOME/.local/share/corvane-demo}"
echo "demo: host folder $CORVANE_HOST_DIR"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No display to log in on: open 仓库调拨, then 跨数据库商品调拨 with both account sets
  # connected, once each as the administrator on a virtual display, save a screenshot of each
  # window, close it as soon as it shows, and exit.
  if [[ $# -gt 0 ]]; then
    exec xvfb-run -a "$host" --demo-servers "$@"
  fi
  shot="$CORVANE_HOST_DIR/仓库调拨.png"
  rm -f "$shot"
  echo "demo: no display; opening 仓库调拨 once under xvfb-run"
  xvfb-run -a "$host" --user 系统管理员 --open 仓库调拨 --screenshot "$shot" \
    --close-modal --quit-after-close
  if [[ ! -s "$shot" ]]; then
    echo "demo: no screenshot was saved" >&2
    exit 1
  fi
  echo "demo: screenshot of the 仓库调拨 window: $shot"
  # 跨数据库商品调拨 with both demo account sets connected, the branch's through the VPN.
  shot="$CORVANE_HOST_DIR/跨数据库商品调拨.png"
  rm -f "$shot"
  echo "demo: connecting both demo account sets in 跨数据库商品调拨 under xvfb-run"
  xvfb-run -a "$host" --demo-servers --user 系统管理员 --open 跨数据库商品调拨 \
    --connect-account-sets --screenshot "$shot" --close-modal --quit-after-close
  if [[ ! -s "$shot" ]]; then
    echo "demo: no screenshot was saved" >&2
    exit 1
  fi
  echo "demo: screenshot of the 跨数据库商品调拨 window: $shot"
  exit 0
fi
# --demo-servers: the demo account sets' PostgreSQL servers and the VPN rendezvous server run
# while the host runs.
exec "$host" --demo-servers "$@"
