#!/usr/bin/env bash
# Copies the sources in SOURCE_DIR, as they stand, into DEST: at the top of
# a git work tree the files git tracks or would track, elsewhere (an
# unpacked source tarball) every file. Never a build tree, whatever its name (a folder
# holding a CMakeCache.txt), nor DEST itself, which may lie in one: the one
# way that tests and scripts take a copy of the tree.
#   bash tools/copy-sources.sh SOURCE_DIR DEST
set -euo pipefail
mkdir -p "$2"
dest=$(cd "$2" && pwd -P)
cd "$1"
here=$(pwd -P)

# Tests running meanwhile make and remove folders inside a build tree: find's
# word on one gone while it looked is no failure, and the copy does not
# look inside a build tree at all.
skipped=()
while IFS= read -r -d '' cache; do
    skipped+=("${cache%CMakeCache.txt}")
done < <(find . -path ./.git -prune -o -name CMakeCache.txt -print0 2>/dev/null)
case $dest/ in "$here"/*) skipped+=("./${dest#"$here"/}/") ;; esac
pruned=(-path ./.git)
for prefix in "${skipped[@]}"; do
    pruned+=(-o -path "${prefix%/}")
done

sources() {
    # Only a tree's own git: a tree unpacked inside another's work tree (a
    # build tree's, say) is no part of it.
    if [[ -e .git ]] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard | sed -z 's|^|./|'
    else
        find . \( "${pruned[@]}" \) -prune -o ! -type d -print0
    fi
}
kept() {
    local file prefix
    while IFS= read -r -d '' file; do
        for prefix in "${skipped[@]}"; do
            [[ $file != "$prefix"* ]] || continue 2
        done
        printf '%s\0' "$file"
    done
}
# A file that git tracks and the tree has lost is left out.
sources | kept | tar -c --null --no-recursion --ignore-failed-read -T - 2>/dev/null | tar -x -C "$dest"
