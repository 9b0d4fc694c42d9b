#!/usr/bin/env bash
# Throwaway Firebird 3 SuperServer on a free loopback port, with its own root,
# security database, lock folder and SYSDBA password, so that nothing of the
# machine's own Firebird set-up is touched. The security database is named in
# firebird.conf too: the built-in default is the machine's own file, which
# two servers with separate lock folders cannot share.
#
#   fbserver.sh start DIR   prints shell assignments (FB_TEST_*) to eval
#   fbserver.sh stop DIR    stops the server started in DIR and removes DIR
set -euo pipefail

FB_DEB_ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0
cmd=${1:?start|stop}
dir=${2:?folder}

free_port() {
    python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

case "$cmd" in
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    root="$dir/root"; lock="$dir/lock"; data="$dir/data"
    mkdir -p "$root" "$lock" "$data"
    for f in plugins UDF firebird.msg plugins.conf; do ln -sfn "$FB_DEB_ROOT/$f" "$root/$f"; done
    # The character-set module must be a real copy: through a link every
    # non-ASCII character set is reported as not installed.
    rm -rf "$root/intl"; cp -rL "$FB_DEB_ROOT/intl" "$root/intl"
    cp /var/lib/firebird/3.0/system/security3.fdb "$data/security3.fdb"
    port=$(free_port)
    password="test$RANDOM$RANDOM"
    cat > "$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
UdfAccess = None
# Without this the engine keeps using the machine's own security database,
# whatever databases.conf says.
SecurityDatabase = $data/security3.fdb
CONF
    cat > "$root/databases.conf" <<CONF
security.db = $data/security3.fdb
CONF
    export FIREBIRD="$root" FIREBIRD_LOCK="$lock"
    echo "create or alter user SYSDBA password '$password' using plugin Srp; commit;" \
        | isql-fb -q -user SYSDBA security.db >/dev/null
    # The port comes from firebird.conf: "-p PORT" would also make the server
    # listen on every address, overriding RemoteBindAddress.
    /usr/sbin/firebird >"$dir/server.log" 2>&1 &
    echo $! >"$dir/server.pid"
    # Bounded wait for the listener.
    for _ in $(seq 1 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
        sleep 0.1
    done
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "firebird did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
    cat <<VARS
export FIREBIRD='$root'
export FIREBIRD_LOCK='$lock'
export FB_TEST_DIR='$dir'
export FB_TEST_DATA='$data'
export FB_TEST_PORT='$port'
export FB_TEST_PASSWORD='$password'
VARS
    ;;
stop)
    [ -d "$dir" ] || exit 0
    if [ -f "$dir/server.pid" ]; then
        pid=$(cat "$dir/server.pid")
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    fi
    rm -rf "$dir"
    ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
