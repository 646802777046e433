#!/usr/bin/env bash
# Builds the Debian packages from the default preset, checks them with lintian (its errors fail),
# installs them with apt, runs the installed host offscreen through a posting in 仓库调拨, starts
# the installed rendezvous server as its systemd unit starts it and asks it once through
# corvane-admin, then purges the packages and checks that only the host's data folder is left.
# Run as root on a machine where the packages may be installed and removed (CI).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"

[[ $(id -u) -eq 0 ]] || { echo "package-check: run as root (it installs the packages)" >&2; exit 1; }
tools/install-deps.sh lintian
cmake --preset default >/dev/null
cmake --build --preset default --target corvane-host corvane-admin corvane-rendezvous corvane corvane_picker corvane_packaging_files
out="$root/build/default/packages"
rm -rf "$out"
cpack --config build/default/CPackConfig.cmake -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
debs=("$out"/*.deb)
echo "package-check: ${debs[*]##*/}"

# lintian: errors fail, warnings are shown.
lintian_out=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 || true)
[[ -z "$lintian_out" ]] || echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
  echo "package-check: lintian found errors" >&2
  exit 1
fi

# What exists before, to see afterwards that removing left nothing behind.
snapshot() {
  find /usr /etc /var/lib /lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \
    -o -path /var/lib/systemd/deb-systemd-helper-enabled -o -path /var/lib/systemd/deb-systemd-helper-masked \
    -o -path /var/cache \) -prune -o -print 2>/dev/null |
    grep -vxE '/etc/(passwd|group|shadow|gshadow|subuid|subgid)-' | sort
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snapshot >"$work/before"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends "${debs[@]}" </dev/null >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
echo "package-check: installed"

# The installed host: its data in the user's data folder, a scripted posting in 仓库调拨.
export HOME="$work/home"
data="$HOME/.local/share/corvane"
mkdir -p "$HOME"
unset CORVANE_HOST_DIR
QT_QPA_PLATFORM=offscreen DISPLAY= /usr/bin/corvane-host --help >/dev/null
log="$work/messages.log"
QT_QPA_PLATFORM=offscreen CORVANE_MESSAGE_LOG="$log" corvane-host --user 仓管员 --open 仓库调拨 \
  --post-line 主仓库:一号门店:6901234500042 --close-modal --quit-after-close >"$work/host.out" 2>&1 ||
  { cat "$work/host.out"; echo "package-check: the installed host failed" >&2; exit 1; }
grep -q $'\t  库存调拨成功!' "$log" ||
  { cat "$work/host.out" "$log"; echo "package-check: the posting did not succeed" >&2; exit 1; }
grep -q 'corvane.posting 仓库调拨 operator=仓管员 .* outcome=posted' "$data/corvane.log" ||
  { cat "$data/corvane.log"; echo "package-check: the posting is not in the log" >&2; exit 1; }
[[ -f "$data/obrin.sdb" && -f "$data/ledvane.dll" && -f "$data/print/商品调拨单.prt" ]]
echo "package-check: the installed host posted a line in 仓库调拨 (data in $data)"

# The rendezvous server as its unit starts it: ExecStart as User=, through systemd when it runs.
unit=/lib/systemd/system/corvane-rendezvous.service
[[ -f $unit ]] || unit=/usr/lib/systemd/system/corvane-rendezvous.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
user=$(sed -n 's/^User=//p' "$unit")
getent passwd "$user" >/dev/null
section=$(corvane-admin vpn-id PKG0001 --nip 127.0.0.1 --wip 127.0.0.1 --port 1 | sed -n '/^\[/,$p')
address=$(corvane-admin vpn-id PKG0001 --nip 127.0.0.1 --wip 127.0.0.1 --port 1 | sed -n 's/^地址=//p')
printf '%s\r\n' "$section" | iconv -f UTF-8 -t GBK >>/etc/corvane/rendezvous.ini
systemd_pid=""
if [[ -d /run/systemd/system ]]; then
  systemctl restart corvane-rendezvous.service
else
  # No systemd here: the unit's command as the unit's user.
  runuser -u "$user" -- $exec_start >"$work/rendezvous.out" 2>&1 &
  systemd_pid=$!
fi
for _ in $(seq 100); do
  grep -q 'listening on' "$work/rendezvous.out" 2>/dev/null && break
  [[ -d /run/systemd/system ]] && systemctl is-active -q corvane-rendezvous.service && break
  sleep 0.1
done
export CORVANE_HOST_DIR="$work/ask"
mkdir -p "$CORVANE_HOST_DIR"
printf 'RendezvousHost=127.0.0.1\n' >"$CORVANE_HOST_DIR/corvane.ini"
corvane-admin add 包测试 --vpn-id PKG0001 >/dev/null
answer=$(corvane-admin list --wait 5 || true)
echo "package-check: corvane-admin list: $answer"
if [[ -n "$systemd_pid" ]]; then
  kill "$systemd_pid" 2>/dev/null || true
  wait "$systemd_pid" 2>/dev/null || true
fi
# The server answered with its addresses: the test then reached the database servers it named
# (none listens on port 1), so the line names both and fails there, not at the rendezvous.
grep -q '内网 127.0.0.1,7788' <<<"$answer" ||
  { cat "$work/rendezvous.out" 2>/dev/null || true; echo "package-check: the rendezvous server did not answer" >&2; exit 1; }
unset CORVANE_HOST_DIR
echo "package-check: the installed rendezvous server answered as user $user"

apt-get purge -y -q corvane corvane-host corvane-rendezvous </dev/null >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
snapshot >"$work/after"
left=$(comm -13 "$work/before" "$work/after")
if [[ -n "$left" ]]; then
  echo "$left"
  echo "package-check: removing the packages left the files above" >&2
  exit 1
fi
[[ -f "$data/obrin.sdb" ]]
echo "package-check: removed; only the data folder $data is left"
