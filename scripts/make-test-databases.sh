#!/usr/bin/env bash
# Creates the test databases on the running throwaway server (see
# fbserver.sh): FB_TEST_DATA/dialect3.fb and FB_TEST_DATA/dialect1.fb, both
# in WIN1250 with a table substancje.
set -euo pipefail
: "${FB_TEST_PORT:?start the server first}" "${FB_TEST_DATA:?}" "${FB_TEST_PASSWORD:?}"
server="127.0.0.1/$FB_TEST_PORT"

create() { # dialect file
  local dialect=$1 file=$2
  {
    echo "set sql dialect $dialect;"
    echo "create database '$server:$file' user 'SYSDBA' password '$FB_TEST_PASSWORD'"
    echo "  page_size 8192 default character set WIN1250;"
    cat "$(dirname "$0")/substancje.sql"
    echo "commit;"
  } | isql-fb -q -bail -ch UTF8
}

create 3 "$FB_TEST_DATA/dialect3.fb"
create 1 "$FB_TEST_DATA/dialect1.fb"

# A database of its own for the embedded engine: a file that the server has
# open cannot be opened in-process at the same time.
{
  echo "create database '$FB_TEST_DATA/embedded.fb' user 'SYSDBA' default character set WIN1250;"
  cat "$(dirname "$0")/substancje.sql"
  echo "commit;"
} | isql-fb -q -bail -ch UTF8
