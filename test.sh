#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway Firebird server on
# loopback, runs every test through ctest, and stops the server again, also
# when a test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./scripts/install-deps.sh
./scripts/build.sh

fbdir=$(mktemp -d /tmp/laczib-fbtest.XXXXXX)
cleanup() { "$root/scripts/fbserver.sh" stop "$fbdir"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
eval "$("$root/scripts/fbserver.sh" start "$fbdir")"
"$root/scripts/make-test-databases.sh"

cd "$root/${BUILD_DIR:-build}"
ctest --output-on-failure "$@"
