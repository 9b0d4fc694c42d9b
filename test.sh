#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway Firebird server on
# loopback, runs every test through ctest, and stops the server again.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh

fbdir=$(mktemp -d /tmp/laczib-fbtest.XXXXXX)
cleanup() { ./scripts/fbserver.sh stop "$fbdir"; }
trap cleanup EXIT INT TERM
eval "$(./scripts/fbserver.sh start "$fbdir")"
./scripts/make-test-databases.sh

cd "${BUILD_DIR:-build}"
ctest --output-on-failure "$@"
