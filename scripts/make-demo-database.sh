#!/usr/bin/env bash
# Creates a small demo database where the program looks for its database by
# default, so that a first "Połącz" succeeds on the embedded engine:
#
#   make-demo-database.sh PROGRAM_FOLDER [ALL_USERS_FOLDER]
#
# The default is ALL_USERS_FOLDER/TALVEN KD/Merido FB/subst_wsk_roze.fb when
# that file exists (ALL_USERS_FOLDER is /var/lib unless given), else
# PROGRAM_FOLDER/subst_wsk_roze.fb. Nothing is done when the default file
# exists; an existing file is never overwritten.
set -euo pipefail

program=${1:?usage: $0 PROGRAM_FOLDER [ALL_USERS_FOLDER]}
common=${2:-/var/lib}
name=subst_wsk_roze.fb

if [ -f "$common/TALVEN KD/Merido FB/$name" ]; then
    echo "demo database not needed: $common/TALVEN KD/Merido FB/$name exists"
    exit 0
fi
[ -d "$program" ] || { echo "$0: no such folder: $program" >&2; exit 1; }
program=$(cd "$program" && pwd)
target="$program/$name"
if [ -e "$target" ] || [ -L "$target" ]; then
    echo "demo database not needed: $target exists"
    exit 0
fi

# Built under a temporary name beside the target and linked into place at
# the end: a half-built file never appears under the real name, and ln
# refuses to replace a file that appeared meanwhile.
tmp=$(mktemp "$program/.$name.XXXXXX")
trap 'rm -f "$tmp"' EXIT
rm -f "$tmp" # the engine creates the file itself

# A local path goes to the embedded engine, which checks no password.
{
    echo "create database '$tmp' user 'SYSDBA' password 'demo' page_size 8192 default character set WIN1250;"
    cat "$(dirname "$0")/substancje.sql"
    echo "insert into substancje values (4, 'Chlorek sodu', 0.900);"
    echo "commit;"
} | isql-fb -q -bail -ch UTF8

# The embedded engine opens the file with the rights of whoever runs the
# program: give it to the owner of the program folder.
if [ "$(id -u)" = 0 ]; then
    chown --reference="$program" "$tmp"
fi
chmod 0660 "$tmp"
if ln "$tmp" "$target" 2>/dev/null; then
    echo "demo database created: $target"
else
    echo "demo database not needed: $target exists"
fi
