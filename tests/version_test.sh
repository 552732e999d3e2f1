#!/usr/bin/env bash
# The version is stated once, in debian/changelog's newest entry, and a new
# one reaches everything made from it in an existing build tree: the
# binary's ELF package note, the manual page and the installed README,
# and the RPM recipe, whose earlier entries keep who released them. A
# packager's Debian revision is not part of it; a tree without the
# changelog is given the version, and told how when it is not.
# Builds a copy of the sources, adds a changelog entry and builds again.
#   version_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "version: $*" >&2; exit 1; }

bash "$source/tools/copy-sources.sh" "$source" "$work/src"
# Unoptimised and linked dynamically, which builds fastest: the version
# reaches every build alike.
quick=(-DCMAKE_BUILD_TYPE=Debug -DCHIPID_STATIC=OFF)
cmake -S "$work/src" -B "$work/build" -G Ninja -DCHIPID_BUILD_TESTING=OFF "${quick[@]}" >"$work/log" 2>&1 &&
    cmake --build "$work/build" >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the copy does not build"; }

# Each product of the build names VERSION.
names() {
    [[ $(readelf -n "$work/build/chipid") == *"\"version\":\"$1\""* ]] || fail "the ELF note is not at $1"
    grep -q "^\.TH CHIPID 1 .* \"chipid $1\"" "$work/build/man/chipid.1" ||
        fail "the manual page is not at $1"
    [[ $(head -n 1 "$work/build/doc/README") == "chipid $1" ]] || fail "the README is not at $1"
}
old=$(sed -n '1s/^chipid (\([^)-]*\).*/\1/p' "$source/debian/changelog")
names "$old"
# The new version, released by a new maintainer.
maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
new_maintainer="New Maintainer <new@example.org>"
sed -i "s/^Maintainer: .*/Maintainer: $new_maintainer/" "$work/src/debian/control"
{
    printf 'chipid (%s) unstable; urgency=medium\n\n  * A test.\n\n' 99.1.2
    printf ' -- %s  Fri, 11 Dec 2026 12:00:00 +0000\n\n' "$new_maintainer"
    cat "$source/debian/changelog"
} >"$work/src/debian/changelog"
cmake --build "$work/build" >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the rebuild fails"; }
names 99.1.2
# The RPM recipe's %changelog: the new entry under the new maintainer's
# name, each earlier one under the name of whoever released it.
# Its NEWS.md entry, first, as doc/releasing.md says: the notes still to
# come made its entry, or, where there are none, an entry above the newest
# release's.
if [[ $(grep -m 1 '^## ' "$work/src/NEWS.md") == "## "[0-9]* ]]; then
    sed -i '0,/^## /s//## 99.1.2 (2026-12-11)\n\n- A test.\n\n## /' "$work/src/NEWS.md"
else
    sed -i '0,/^## .*/s//## 99.1.2 (2026-12-11)/' "$work/src/NEWS.md"
fi
bash "$work/src/tools/rpm-changelog.sh" || fail "tools/rpm-changelog.sh fails on the new version"
grep -qx "\* Fri Dec 11 2026 $new_maintainer - 99.1.2-1" "$work/src/rpm/chipid.spec" ||
    fail "the RPM recipe's %changelog does not give 99.1.2 to $new_maintainer: $(grep '^\* ' "$work/src/rpm/chipid.spec")"
grep -q "^\* .* $maintainer - $old-1$" "$work/src/rpm/chipid.spec" ||
    fail "the RPM recipe's %changelog does not leave $old to $maintainer: $(grep '^\* ' "$work/src/rpm/chipid.spec")"

# A downstream packager's revision: the version is the upstream part.
sed -i '1s/(99\.1\.2)/(99.1.2-1)/' "$work/src/debian/changelog"
cmake --build "$work/build" >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "a Debian revision fails"; }
names 99.1.2

# No changelog: the configure step says how to give the version.
rm "$work/src/debian/changelog"
rm -rf "$work/build"
cmake -S "$work/src" -B "$work/build" -G Ninja "${quick[@]}" >"$work/log" 2>&1 &&
    fail "configured without a changelog or CHIPID_VERSION"
grep -q -- "-DCHIPID_VERSION=X.Y.Z" "$work/log" || { cat "$work/log" >&2; fail "no word on CHIPID_VERSION"; }
cmake -S "$work/src" -B "$work/build" -G Ninja -DCHIPID_VERSION=3.4.5 "${quick[@]}" >"$work/log" 2>&1 &&
    cmake --build "$work/build" >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "-DCHIPID_VERSION fails"; }
names 3.4.5
echo "version: $old, then 99.1.2 in the same build tree, reaches the note, the manual and the" \
    "README; 99.1.2-1 is 99.1.2; without a changelog, -DCHIPID_VERSION=3.4.5"
