#!/usr/bin/env bash
# Creates the test databases on the running throwaway server (see
# fbserver.sh): FB_TEST_DATA/dialect3.fb and FB_TEST_DATA/dialect1.fb, both
# in WIN1250 with a table substancje.
set -euo pipefail
: "${FB_TEST_PORT:?start the server first}" "${FB_TEST_DATA:?}" "${FB_TEST_PASSWORD:?}"
server="127.0.0.1/$FB_TEST_PORT"

create() { # dialect file
  local dialect=$1 file=$2
  isql-fb -q -ch UTF8 <<SQL
set sql dialect $dialect;
create database '$server:$file' user 'SYSDBA' password '$FB_TEST_PASSWORD'
  page_size 8192 default character set WIN1250;
create table substancje (
  id integer not null primary key,
  nazwa varchar(60),
  stezenie numeric(9,3)
);
insert into substancje values (1, 'Żółć', 1.250);
insert into substancje values (2, 'Kwas śliwkowy', 0.125);
insert into substancje values (3, 'Źdźbło ŁĄKI', null);
commit;
SQL
}

create 3 "$FB_TEST_DATA/dialect3.fb"
create 1 "$FB_TEST_DATA/dialect1.fb"

# A database of its own for the embedded engine: a file that the server has
# open cannot be opened in-process at the same time.
isql-fb -q -ch UTF8 <<SQL
create database '$FB_TEST_DATA/embedded.fb' user 'SYSDBA' default character set WIN1250;
create table substancje (id integer not null primary key, nazwa varchar(60));
insert into substancje values (1, 'Żółć');
commit;
SQL
