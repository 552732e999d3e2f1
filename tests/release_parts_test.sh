#!/usr/bin/env bash
# The release's parts: the list that tools/release.sh --parts prints is
# the files of tools/release-parts/ and of tests/release-parts/, no more
# and no fewer, each maker with its PART_files (what it makes), PART_needs,
# PART_make and PART_words (what names it). A part taken off the list
# leaves nothing that names it: each line of the tree that its last
# maker's PART_words still match (a document, a row's field, a package
# list, another part's code, a note for the version to come) is named,
# with its file and line. Released history (NEWS.md's released entries,
# the changelogs) is left as it was written.
#   release_parts_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
cd "$source"
failed=0
fail() {
    echo "release parts: $*" >&2
    failed=1
}

mapfile -t listed < <(bash tools/release.sh --parts)
((${#listed[@]} > 0)) || { echo "release parts: tools/release.sh --parts lists none" >&2; exit 1; }
# parts_in FOLDER: the parts that FOLDER has a file of; common.sh, and the
# checks' signing.sh, are what the parts share.
parts_in() {
    find "$1" -maxdepth 1 -name '*.sh' ! -name common.sh ! -name signing.sh -printf '%f\n' | sed 's/\.sh$//' | sort
}
expected=$(printf '%s\n' "${listed[@]}" | sort)
for folder in tools/release-parts tests/release-parts; do
    [[ $(parts_in "$folder") == "$expected" ]] ||
        fail "$folder/ holds the parts $(parts_in "$folder" | tr '\n' ' ')where tools/release.sh lists $(tr '\n' ' ' <<<"$expected")"
done
for part in "${listed[@]}"; do
    maker=tools/release-parts/$part.sh
    [[ ! -f $maker ]] || { grep -q "^${part}_files()" "$maker" && grep -q "^${part}_needs()" "$maker" &&
        grep -q "^${part}_make()" "$maker" && grep -q "^${part}_words()" "$maker"; } ||
        fail "$maker defines no ${part}_files, ${part}_needs, ${part}_make and ${part}_words"
done

# The parts taken off the release: each maker that the history holds and
# the list no longer names, with what named it (PART_words) in the last
# commit that held it.
taken_off=()
declare -A words last_held
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while read -r maker; do
        part=$(basename "$maker" .sh)
        [[ $part != common && " ${listed[*]} " != *" $part "* && ! -v "words[$part]" ]] || continue
        commit=$(git log -n 1 --format=%H -- "$maker")
        git cat-file -e "$commit:$maker" 2>/dev/null || commit=$(git rev-parse "$commit^")
        words[$part]=$(git show "$commit:$maker" | bash -c "source /dev/stdin && ${part}_words" 2>/dev/null) ||
            { fail "$part, taken off the release, declared no ${part}_words in $maker at $commit"; continue; }
        taken_off+=("$part")
        last_held[$part]=$commit
    done < <(git log --format= --name-only --diff-filter=A -- tools/release-parts/ | grep '\.sh$' | sort -u)
    mapfile -t files < <(git ls-files)
else
    mapfile -t files < <(find . -path './build*' -prune -o -name node_modules -prune -o -type f -printf '%P\n' | sort)
fi

# The tree's text files, but for released history, lock files and this
# check: NEWS.md's notes for the version to come are read, its released
# entries are not, nor are the changelogs and the RPM recipe's %changelog.
text=()
for file in "${files[@]}"; do
    case $file in
        debian/changelog | */package-lock.json | tests/release_parts_test.sh) continue ;;
    esac
    [[ -f $file ]] && grep -Iq . "$file" && text+=("$file")
done
released_notes=$(grep -n -m 1 '^## [0-9]' NEWS.md | cut -d: -f1 || true)
recipe_history=""
[[ ! -f rpm/chipid.spec ]] || recipe_history=$(grep -n '^%changelog' rpm/chipid.spec | cut -d: -f1 || true)
for part in "${taken_off[@]}"; do
    # A note for the version to come that was written when the part was
    # still made announces it; one written since (that it is gone) does not.
    left=$(grep -inE -- "${words[$part]}" "${text[@]}" |
        awk -F: -v notes="${released_notes:-0}" -v recipe="${recipe_history:-0}" -v old_notes=<(git show "${last_held[$part]}:NEWS.md") '
            BEGIN { while ((getline line < old_notes) > 0) written[line] = 1 }
            $1 == "NEWS.md" { if (notes && $2 >= notes) next; line = $0; sub(/^[^:]*:[^:]*:/, "", line); if (!(line in written)) next }
            $1 == "rpm/chipid.spec" && recipe && $2 >= recipe { next }
            { print }' || true)
    [[ -z $left ]] || fail "$part is no part of the release, but these lines still name it:"$'\n'"$left"
done

# Tried on a scratch copy of the tree: the RPMs taken off the release, the
# part's two files removed and its name taken off the list, with a note
# for the version to come written before and one after. Every kind of line
# left is named, the note written since is not.
if [[ -n ${CHIPID_PARTS_TRIAL:-} ]] || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    :
elif [[ " ${listed[*]} " != *" rpm "* ]]; then
    fail "the trial below takes the RPMs off the release, which are no part of it any more: give it another part"
else
    trial=$(mktemp -d)
    trap 'rm -rf "$trial"' EXIT
    bash tools/copy-sources.sh . "$trial"
    git_trial() { git -C "$trial" -c user.name=test -c user.email=test@example.org "$@"; }
    notes() { sed -i "0,/^## /s//## Next version (not yet released)\n\n- $1\n\n## /" "$trial/NEWS.md"; }
    notes "RPMs for every target."
    git init -q "$trial" && git_trial add -A && git_trial commit -q -m tree
    git_trial rm -q --ignore-unmatch tools/release-parts/rpm.sh tests/release-parts/rpm.sh
    sed -i 's/^\(parts=(.*\) rpm /\1 /' "$trial/tools/release.sh"
    notes "No RPMs any more."
    git_trial commit -q -am 'RPMs taken off'
    status=0
    (cd "$trial" && CHIPID_PARTS_TRIAL=1 bash tests/release_parts_test.sh .) >"$trial.log" 2>&1 || status=$?
    # Each a line that must be named: the notes, a row's field, the
    # packages step's dnf and zypper, the update channels' tree.
    for named in 'release parts: rpm is no part of the release' 'NEWS.md:[0-9]*:- RPMs for every target' \
        'cmake/targets/amd64.cmake:[0-9]*:.*RPM_ARCH' 'tests/run-all.sh:[0-9]*:.*dnf zypper' \
        'tools/release-parts/repos.sh:[0-9]*:.*rpm/'; do
        grep -q -- "^$named" "$trial.log" || fail "with the RPMs taken off, no line says: $named"
    done
    ! grep -q 'No RPMs any more' "$trial.log" || fail "with the RPMs taken off, the note that says so is refused"
    ((status == 1)) || fail "with the RPMs taken off, status $status"
    ((failed == 0)) || cat "$trial.log" >&2
    rm -f "$trial.log"
fi

((failed == 0)) || exit 1
echo "release parts: ${listed[*]}: each made and checked by its file; no part taken off is mentioned"
