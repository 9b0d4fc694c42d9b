#!/usr/bin/env bash
# Big values on the page "Testuj": makes a database file for the embedded
# engine with a table of 5 MB values (DUZE) and one of 100-character values
# (MALE), 30 rows each, then runs bench_bigvalues on it.
#   scripts/bench-bigvalues.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
[ -x "$build/bench/bench_bigvalues" ] || ./scripts/build.sh

dir=$(mktemp -d /tmp/laczib-bigvalues.XXXXXX)
trap 'rm -rf "$dir"' EXIT
db="$dir/bigvalues.fb"

echo "generating the values..."
# WIN1250 on the connection, so that the fill text takes one byte a letter
# and its 20,480 letters stay within a string's limit; the script is
# converted to match.
iconv -f UTF-8 -t CP1250 <<SQL | isql-fb -q -ch WIN1250 >"$dir/isql.log" 2>&1
create database '$db' user 'SYSDBA' page_size 16384 default character set WIN1250;
create table duze (id integer not null, tekst blob sub_type text, dane blob sub_type binary);
create table male (id integer not null, tekst blob sub_type text, dane blob sub_type binary);
commit;
set term ^;
execute block as
  declare k integer = 1;
  declare i integer = 0;
  declare t blob sub_type text;
  declare m varchar(100);
begin
  -- One line of 5 MiB (20 KiB doubled eight times).
  t = rpad('', 20480, 'Zażółć gęślą jaźń ');
  while (i < 8) do begin t = t || t; i = i + 1; end
  m = rpad('', 100, 'Zażółć gęślą jaźń ');
  while (k <= 30) do begin
    insert into duze values (:k, :t, cast(:t as blob sub_type binary));
    insert into male values (:k, :m, cast(:m as blob sub_type binary));
    k = k + 1;
  end
end^
set term ;^
commit;
SQL
if grep -q -i "failed\|error" "$dir/isql.log"; then cat "$dir/isql.log" >&2; exit 1; fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/bench_bigvalues" "$db" "${1:-15}"
