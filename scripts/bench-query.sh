#!/usr/bin/env bash
# Figures of the query page: starts a throwaway server, generates a table of
# 1,000,000 rows, runs bench_query over TCP loopback and on the embedded
# engine (a copy of the file), then stops the server.
#   scripts/bench-query.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${BUILD_DIR:-build}
[ -x "$build/bench/bench_query" ] || ./scripts/build.sh

dir=$(mktemp -d /tmp/laczib-bench.XXXXXX)
cleanup() { ./scripts/fbserver.sh stop "$dir/fb"; rm -rf "$dir"; }
trap cleanup EXIT INT TERM
eval "$(./scripts/fbserver.sh start "$dir/fb")"
db="$FB_TEST_DATA/bench.fb"

echo "generating $rows rows..."
isql-fb -q -ch UTF8 <<SQL
create database '127.0.0.1/$FB_TEST_PORT:$db' user 'SYSDBA' password '$FB_TEST_PASSWORD'
  page_size 8192 default character set WIN1250;
create table duza (id integer not null, nazwa varchar(60), kwota numeric(9,3), dzien date, opis varchar(200));
commit;
set term ^;
execute block as declare k integer = 1; begin
  while (k <= $rows) do begin
    insert into duza values (:k, 'Zażółć gęślą jaźń nr ' || :k, mod(:k, 1000000) * 0.001,
      dateadd(mod(:k, 3650) day to date '2000-01-01'), rpad('Opis ąćęłńóśźż ', mod(:k, 200), '*'));
    k = k + 1;
  end
end^
set term ;^
commit;
SQL
# The embedded engine takes a file of its own: the server keeps its file.
cp "$db" "$dir/bench-embedded.fb"

export QT_QPA_PLATFORM=offscreen BENCH_PASSWORD="$FB_TEST_PASSWORD"
"$build/bench/bench_query" duza "$dir/bench-embedded.fb" "127.0.0.1/$FB_TEST_PORT:$db"
