#!/usr/bin/env bash
# tools/copy-sources.sh on a small tree, in git and out of it: the sources
# as they stand, never a build tree, whatever its name, nor the copy when
# it lies inside one (as CTest's scratch folder does).
#   copy_sources_test.sh SOURCE_DIR
set -euo pipefail
copy=$(cd "$1" && pwd)/tools/copy-sources.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "copy-sources: $*; see tools/copy-sources.sh" >&2; exit 1; }

tree=$work/tree
mkdir -p "$tree/src" "$tree/bd/tests" "$tree/b" "$tree/build-x"
echo tracked >"$tree/src/a.cpp"
echo ignored >"$tree/src/a.o"
echo untracked >"$tree/new.txt"
printf '/build*/\n*.o\n' >"$tree/.gitignore"
for build in bd b build-x; do touch "$tree/$build/CMakeCache.txt"; done
echo built >"$tree/bd/chipid"

# Copies the tree into DEST and compares the files there with EXPECTED.
check() {
    local how=$1 expected=$2 dest=$3 got
    bash "$copy" "$tree" "$dest" || fail "$how: it failed"
    got=$(cd "$dest" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
    [[ $got == "$expected" ]] || fail "$how: the copy holds '$got', not '$expected'"
}
git -C "$tree" init -q
git -C "$tree" add .gitignore src/a.cpp
check "in git, into a build tree named bd" "./.gitignore ./new.txt ./src/a.cpp " "$tree/bd/tests/copy"
rm -rf "$tree/.git" "$tree/bd/tests/copy"
check "outside git, into a build tree named b" "./.gitignore ./new.txt ./src/a.cpp ./src/a.o " "$tree/b/copy"
check "outside git, into a folder outside the tree" "./.gitignore ./new.txt ./src/a.cpp ./src/a.o " "$work/out"
echo "copy-sources: the sources, no build tree and not the copy, in git and out of it"
