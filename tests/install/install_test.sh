#!/usr/bin/env bash
# install_test.sh BUILD SOURCE PREFIX INSTALLED_LIBRARY
# Installs BUILD into a temporary prefix and checks: the program is in bin/,
# every lib/*.VORK of SOURCE is in the library folder (at the same place
# below the prefix as INSTALLED_LIBRARY is below PREFIX), the program names
# INSTALLED_LIBRARY in its usage, and a script loads the installed library.
set -euo pipefail
build=$1 source=$2 prefix=$3 installed=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/root" >/dev/null

[[ -x $tmp/root/bin/vork ]] || fail "bin/vork was not installed"
[[ $installed == "$prefix"/* ]] || fail "$installed is not below $prefix"
libdir=$tmp/root${installed#"$prefix"}
for f in "$source"/lib/*.VORK; do
  cmp -s "$f" "$libdir/$(basename "$f")" || fail "$(basename "$f") is not in $libdir"
done
"$tmp/root/bin/vork" --help | grep -qF "folder $installed." || fail "--help does not name $installed"

mkdir "$tmp/work"
printf '%s\n' 'also "strings"' '$print$($str_upper$("installed"))' >"$tmp/work/main.VORK"
out=$(cd "$tmp/work" && VORK_PATH="$libdir" "$tmp/root/bin/vork" </dev/null)
[[ $out == *$'\nINSTALLED' ]] || fail "the installed library did not load: $out"
echo "installed into $tmp/root: bin/vork and $(ls "$libdir" | wc -l) library scripts"
