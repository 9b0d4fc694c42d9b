# Sourced by the benchmark scripts that measure against a throwaway server:
# installs what is missing, builds, starts the server (stopped again when the
# script exits), makes the test databases, and exports BENCH_PASSWORD and an
# offscreen platform unless one is chosen. Needs $root, the checkout.
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
fbdir=$(mktemp -d /tmp/laczib-fbbench.XXXXXX)
trap '"$root/scripts/fbserver.sh" stop "$fbdir"' EXIT
eval "$("$root/scripts/fbserver.sh" start "$fbdir")"
"$root/scripts/make-test-databases.sh"
export BENCH_PASSWORD="$FB_TEST_PASSWORD"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
