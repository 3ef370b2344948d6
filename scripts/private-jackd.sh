#!/usr/bin/env bash
# A private JACK server on the dummy backend, for tests and demos.
#
#   private-jackd.sh start [-a] [-p PERIOD] [-r RATE] NAME   start it, wait until it answers
#   private-jackd.sh stop NAME                          stop it, remove what it leaves
#   private-jackd.sh env NAME                           print the exports for clients
#
# Clients reach it with JACK_DEFAULT_SERVER=NAME (and JACK_NO_START_SERVER=1
# so that nothing starts a server of its own): eval "$(private-jackd.sh env NAME)".
# One private server runs on the machine at a time: servers started side by
# side trip over each other in libjack's shared registry. The server holds a
# lock file for its life (the C++ test fixture takes the same one), so a
# second start waits for the first server to stop (PRIVATE_JACKD_WAIT seconds,
# 300 unless set).
set -euo pipefail

usage() { sed -n '4,6p' "$0" | sed 's/^# *//' >&2; exit 2; }

state_dir=${TMPDIR:-/tmp}
lock_file=$state_dir/tamrisk-private-jackd.lock
pid_file() { echo "$state_dir/private-jackd-$1.pid"; }
log_file() { echo "$state_dir/private-jackd-$1.log"; }

remove_files() {
  # jackd keeps sockets and semaphores in /dev/shm; a killed one leaves them.
  rm -f /dev/shm/jack_"$1"_* /dev/shm/jack_sem.*_"$1"_*
}

answers() { JACK_NO_START_SERVER=1 timeout 3 jack_lsp -s "$1" >/dev/null 2>&1; }

# Starts jackd with the lock on fd 9, so the lock lives exactly as long as it.
launch() {
  local name=$1 period=$2 rate=$3 mode=$4
  (
    exec 9>>"$lock_file"
    flock -w "${PRIVATE_JACKD_WAIT:-300}" 9 || { echo "private-jackd: lock busy" >&2; exit 1; }
    # libjack's registry keeps eight server entries and frees a killed
    # server's only when one of the same name starts again. With no jackd
    # alive (a zombie holds nothing), nothing in it is in use: start afresh.
    ps -C jackd -o stat= | grep -qv '^Z' || rm -f /dev/shm/jack-shm-registry
    exec setsid jackd --name "$name" "$mode" $sync -d dummy -r "$rate" -p "$period" -C 0 -P 0 \
      </dev/null >"$(log_file "$name")" 2>&1
  ) &
  local pid=$!
  echo "$pid" >"$(pid_file "$name")"
  local deadline=$((SECONDS + ${PRIVATE_JACKD_WAIT:-300} + 5))
  while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || return 1
    answers "$name" && return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  return 1
}

start() {
  local period=256 rate=48000
  # Synchronous unless -a: in jackd's default asynchronous mode a client that
  # misses a cycle has its last MIDI buffer read again, a frame arriving twice.
  sync=--sync
  while getopts "ap:r:" opt; do
    case $opt in
      a) sync= ;;
      p) period=$OPTARG ;;
      r) rate=$OPTARG ;;
      *) usage ;;
    esac
  done
  shift $((OPTIND - 1))
  [ $# -eq 1 ] || usage
  local name=$1
  if answers "$name"; then
    echo "private-jackd: a server named $name is running already" >&2
    exit 1
  fi
  remove_files "$name"
  # Real-time when root (a container may still refuse rtprio: fall back).
  if [ "$(id -u)" -eq 0 ] && launch "$name" "$period" "$rate" --realtime; then return 0; fi
  remove_files "$name"
  if launch "$name" "$period" "$rate" --no-realtime; then return 0; fi
  echo "private-jackd: jackd did not start; its output:" >&2
  cat "$(log_file "$name")" >&2 || true
  remove_files "$name"
  exit 1
}

stop() {
  [ $# -eq 1 ] || usage
  local name=$1 pidf
  pidf=$(pid_file "$name")
  if [ -f "$pidf" ]; then
    local pid
    pid=$(cat "$pidf")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      # Gone, or a zombie waiting for init to reap it (its files are closed).
      case $(ps -o stat= -p "$pid" 2>/dev/null || true) in "" | Z*) break ;; esac
      sleep 0.03
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidf"
  fi
  remove_files "$name"
  rm -f "$(log_file "$name")"
}

case ${1:-} in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  env)
    [ $# -eq 2 ] || usage
    printf 'export JACK_DEFAULT_SERVER=%q JACK_NO_START_SERVER=1\n' "$2" ;;
  *) usage ;;
esac
