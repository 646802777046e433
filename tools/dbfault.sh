#!/usr/bin/env bash
# Faults under a running corvane, by hand: a PostgreSQL server that stops answering, restarts or
# ends its sessions, and a local database file that is no database. The database tests drive the
# same faults themselves (tests/platform/db, tests/transfer/dbfaults_test.cpp).
#
#   tools/dbfault.sh stop DATADIR            every server process SIGSTOPped: a hung server
#   tools/dbfault.sh cont DATADIR            let them run on
#   tools/dbfault.sh restart DATADIR         pg_ctl restart -m fast
#   tools/dbfault.sh terminate DATADIR [DB]  end every session on DB (default vornx)
#   tools/dbfault.sh garble random|truncate|empty FILE
#                                            FILE is kept as FILE.orig, then replaced by random
#                                            bytes, its first half, or nothing
#
# DATADIR is the server's data folder (the test fixture's is /tmp/corvane-pg-*/data). Run as
# root or as the server's owner.
set -euo pipefail

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -ge 2 ]] || usage

as_owner() {
  local owner
  owner=$(stat -c %U "$datadir")
  if [[ $(id -un) == "$owner" ]]; then "$@"; else runuser -u "$owner" -- "$@"; fi
}

server_pids() {
  local postmaster
  postmaster=$(head -n 1 "$datadir/postmaster.pid")
  echo "$postmaster"
  pgrep -P "$postmaster" || true
}

bindir() {
  local version
  version=$(cat "$datadir/PG_VERSION")
  echo "/usr/lib/postgresql/$version/bin"
}

action=$1
case "$action" in
  stop|cont|restart|terminate)
    datadir=$2
    [[ -f "$datadir/postmaster.pid" ]] || { echo "dbfault: no server runs on $datadir" >&2; exit 1; }
    ;;
esac

case "$action" in
  stop) kill -STOP $(server_pids) ;;
  cont) kill -CONT $(server_pids) ;;
  restart)
    # Without -o, pg_ctl starts the server again with the options of postmaster.opts.
    as_owner "$(bindir)/pg_ctl" -D "$datadir" -m fast -w -t 60 -l "$datadir/restart.log" restart
    ;;
  terminate)
    port=$(sed -n 4p "$datadir/postmaster.pid")
    socket=$(sed -n 5p "$datadir/postmaster.pid")
    db=${3:-vornx}
    as_owner "$(bindir)/psql" -X -q -h "$socket" -p "$port" -U postgres -d postgres -c \
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '${db//\'/\'\'}' AND pid <> pg_backend_pid()"
    ;;
  garble)
    [[ $# -eq 3 ]] || usage
    how=$2 file=$3
    [[ -f "$file" ]] || { echo "dbfault: no file $file" >&2; exit 1; }
    cp -p "$file" "$file.orig"
    case "$how" in
      random) head -c "$(stat -c %s "$file.orig")" /dev/urandom > "$file" ;;
      truncate) truncate -s $(( $(stat -c %s "$file.orig") / 2 )) "$file" ;;
      empty) : > "$file" ;;
      *) usage ;;
    esac
    echo "dbfault: $file garbled ($how); the original is $file.orig"
    ;;
  *) usage ;;
esac
