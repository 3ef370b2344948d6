#!/usr/bin/env bash
# A private JACK server on the dummy backend, for tests and demos.
#
#   private-jackd.sh start [-a] [-p PERIOD] [-r RATE] NAME   start it, wait until it answers
#   private-jackd.sh stop NAME                          stop it, remove what it left
#   private-jackd.sh env NAME                           print the exports for clients
#   private-jackd.sh name [PREFIX]                      print a name no other server has
#
# Clients reach it with JACK_DEFAULT_SERVER=NAME (and JACK_NO_START_SERVER=1
# so that nothing starts a server of its own): eval "$(private-jackd.sh env NAME)".
# Give each server a name of its own (private-jackd.sh name): servers of
# other names, the user's own among them, are never touched. -a runs jackd
# asynchronously (its default), where a client that misses a cycle has its
# last MIDI buffer read again.
#
# The work is done by tamrisk-private-jackd, the launcher the test fixture
# links: TAMRISK_PRIVATE_JACKD names it, else it is looked for in build/ and
# build-bench/.
set -euo pipefail

usage() {
  cat >&2 <<'EOF'
private-jackd.sh start [-a] [-p PERIOD] [-r RATE] NAME   start it, wait until it answers
private-jackd.sh stop NAME                          stop it, remove what it left
private-jackd.sh env NAME                           print the exports for clients
private-jackd.sh name [PREFIX]                      print a name no other server has
EOF
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
launcher=${TAMRISK_PRIVATE_JACKD:-}
if [ -z "$launcher" ]; then
  for dir in build build-bench; do
    candidate=$root/$dir/tests/support/private_jackd/tamrisk-private-jackd
    [ -x "$candidate" ] && { launcher=$candidate; break; }
  done
fi

case ${1:-} in
  start | stop | name)
    if [ -z "$launcher" ] || [ ! -x "$launcher" ]; then
      echo "private-jackd: tamrisk-private-jackd is not built" \
        "(cmake --build --preset default --target tamrisk-private-jackd)" >&2
      exit 1
    fi
    exec "$launcher" "$@" ;;
  env)
    [ $# -eq 2 ] || usage
    printf 'export JACK_DEFAULT_SERVER=%q JACK_NO_START_SERVER=1\n' "$2" ;;
  *) usage ;;
esac
