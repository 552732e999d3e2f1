#!/usr/bin/env bash
# The release's parts: the list that tools/release.sh --parts prints is
# the files of tools/release-parts/ and of tests/release-parts/, no more
# and no fewer, each maker with its PART_files (what it makes), PART_needs,
# PART_make and PART_words (what prose and code call it). A part taken
# off the list leaves nothing that names it: each file of the tree that
# its last maker alone used, and each line of the tree that names what it
# made and read (part_traces, below) or that its PART_words match (a
# document, a row's field, a package list, another part's code, a note
# for the version to come) is named, with its file and line. Released
# history (NEWS.md's released entries, the changelogs) is left as it was
# written.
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

# What a part taken off made and used, found from its maker at the last
# commit that held it, with that commit's rows, less what the release
# still makes or reads. part_traces PART COMMIT prints, one per line, what
# it is and an extended regular expression that finds it:
#   the files it made, their names less the version and what varies from
#   target to target (.rpm, -oci.tar), that no part makes now, and the
#   folders it made that share no name with a folder of the tree;
#   the files of the tree that its maker named and that nothing but the
#   documents names now: no maker, script or build file (rpm/rpmlint.toml);
#   the rows' fields it read (RPM_ARCH) that neither the build, tools/,
#   tests/run-all.sh nor another part's list of files reads now.
# Those files of the tree are in own_files[PART], one per line.
# named_paths TRACKED FILE...: the paths of TRACKED that the FILEs name.
# as_pattern TEXT: TEXT as an extended regular expression that matches it.
named_paths() {
    { grep -ohE '[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+' "${@:2}" || true; } | awk -v tracked="$1" '
        BEGIN { while ((getline line < tracked) > 0) known[line] = 1 }
        { for (path = $0; path != ""; path = (i ? substr(path, i + 1) : "")) {
              if (path in known) print path
              i = index(path, "/") } }' | sort -u
}
as_pattern() { sed 's/[.+]/\\&/g' <<<"$1"; }
# What the release makes and reads now.
what_is_used_now() {
    made_now=$(bash tools/release.sh --files | cut -d ' ' -f 1)
    version=$(dpkg-parsechangelog -S Version)
    named_now=$(named_paths <(git ls-files) tools/release.sh tools/release-parts/*.sh)
    # The fields that each part's list of files, the tools and the build read.
    fields_read_now=$(
        bash -c 'for part in "$@"; do source "tools/release-parts/$part.sh"; declare -f "${part}_files"; done' \
            parts "${listed[@]}"
        cat tools/*.sh tools/release-parts/common.sh tests/run-all.sh
        git ls-files -- '*.cmake' '*CMakeLists.txt' ':!cmake/targets/' | xargs grep -ohE 'CHIPID_TARGET_[A-Z_]+\}' |
            sed -E 's/^CHIPID_TARGET_(.*)\}$/target_field x \1/'
    )
}
declare -A own_files
part_traces() {
    local part=$1 commit=$2 old kind name pattern path field
    own_files[$part]=""
    old=$(mktemp -d)
    git archive "$commit" cmake tools | tar -x -C "$old"
    # The files it made, by their names' ends: the longest that all of a
    # kind (.rpm) share, from a . - or _ on.
    (cd "$old" && bash -c 'source tools/targets.sh && mapfile -t targets < <(target_names released) &&
        mapfile -t parts < <(bash tools/release.sh --parts) && version=$1 &&
        for part in "${parts[@]}"; do source "tools/release-parts/$part.sh"; done && "$2_files"' \
        files "$version" "$part") | cut -d ' ' -f 1 | { grep -vxF -f <(echo "$made_now") || true; } |
        awk -v version="$version" '
            {   name = $0
                if (index(name, "chipid-" version) == 1 || index(name, "chipid_" version) == 1)
                    name = substr(name, length(version) + 8)
                if (name !~ /\./) { print "folder " name; next }
                kind = name
                sub(/.*\./, "", kind)
                if (!(kind in common)) { common[kind] = name; order[++kinds] = kind; next }
                for (same = common[kind]; substr(name, length(name) - length(same) + 1) != same;)
                    same = substr(same, 2)
                common[kind] = same }
            END { for (k = 1; k <= kinds; k++) {
                      end = common[order[k]]
                      sub(/^[^._-]*/, "", end)
                      print "file " end } }' |
        while read -r kind name; do
            pattern=$(as_pattern "$name")
            if [[ $kind == folder ]]; then
                [[ -n $(git ls-files -- "$name/") ]] || printf 'a folder it made, %s/\t\\b%s/\n' "$name" "$pattern"
            else
                grep -qE -- "$pattern\b" <<<"$made_now" || printf 'a file it made, *%s\t%s\\b\n' "$name" "$pattern"
            fi
        done
    own_files[$part]=$(named_paths <(git ls-tree -r --name-only "$commit") "$old/tools/release-parts/$part.sh" |
        { grep -vxF -f <(echo "$named_now") || true; } |
        while read -r path; do
            git grep -qF -- "$path" -- ':!*.md' ':!debian/changelog' ":!$path" ':!tests/release_parts_test.sh' ||
                echo "$path"
        done)
    while read -r path; do
        [[ -z $path ]] || printf 'its file %s\t%s\n' "$path" "$(as_pattern "$path")"
    done <<<"${own_files[$part]}"
    { grep -ohE 'target_field "[^"]*" [A-Z_]+' "$old/tools/release-parts/$part.sh" || true; } | awk '{ print $NF }' | sort -u |
        while read -r field; do
            grep -qE "target_field .* $field\b" <<<"$fields_read_now" ||
                printf 'its row field %s\t(\\b|_)%s\\b\n' "$field" "$field"
        done
    rm -rf "$old"
}

released_notes=$(grep -n -m 1 '^## [0-9]' NEWS.md | cut -d: -f1 || true)
recipe_history=""
[[ ! -f rpm/chipid.spec ]] || recipe_history=$(grep -n '^%changelog' rpm/chipid.spec | cut -d: -f1 || true)
((${#taken_off[@]} == 0)) || what_is_used_now
for part in "${taken_off[@]}"; do
    patterns=${words[$part]}
    found=""
    traces=$(mktemp)
    part_traces "$part" "${last_held[$part]}" >"$traces"
    while IFS=$'\t' read -r what pattern; do
        patterns+="|$pattern"
        found+="; $what"
    done <"$traces"
    rm -f "$traces"
    still=$(grep -xF -f <(printf '%s\n' "${files[@]}") <<<"${own_files[$part]}" || true)
    [[ -z $still ]] || fail "$part is no part of the release, but files that its maker alone used are still here:"$'\n'"$still"
    # A note for the version to come that was written when the part was
    # still made announces it; one written since (that it is gone) does not.
    left=$(grep -inE -- "$patterns" "${text[@]}" |
        awk -F: -v notes="${released_notes:-0}" -v recipe="${recipe_history:-0}" -v old_notes=<(git show "${last_held[$part]}:NEWS.md") '
            BEGIN { while ((getline line < old_notes) > 0) written[line] = 1 }
            $1 == "NEWS.md" { if (notes && $2 >= notes) next; line = $0; sub(/^[^:]*:[^:]*:/, "", line); if (!(line in written)) next }
            $1 == "rpm/chipid.spec" && recipe && $2 >= recipe { next }
            { print }' || true)
    [[ -z $left ]] || fail "$part is no part of the release, but these lines still name it, by ${part}_words or by what" \
        "it made and read ($(sed 's/^; //' <<<"$found")):"$'\n'"$left"
done

# Tried on a scratch copy of the tree: the RPMs taken off the release, the
# part's two files removed and its name taken off the list, with a note
# for the version to come written before and one after. Every kind of line
# left is named, the note written since is not. Then again with rpm_words
# matching nothing: what the part made and read still finds the rows'
# field, the file names, and the file that its maker alone used.
if [[ -n ${CHIPID_PARTS_TRIAL:-} ]] || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    :
elif [[ " ${listed[*]} " != *" rpm "* ]]; then
    fail "the trial below takes the RPMs off the release, which are no part of it any more: give it another part"
else
    trial=$(mktemp -d)
    trap 'rm -rf "$trial" "$trial.log"' EXIT
    git_trial() { git -C "$trial" -c user.name=test -c user.email=test@example.org "$@"; }
    notes() { sed -i "0,/^## /s//## Next version (not yet released)\n\n- $1\n\n## /" "$trial/NEWS.md"; }
    # rpm_taken_off TRIAL NAMED...: the RPMs taken off in a new scratch
    # copy, each NAMED a line that the check must print (a grep -E
    # pattern, from the line's start), and the note written since not.
    rpm_taken_off() {
        local named
        rm -rf "$trial"
        bash tools/copy-sources.sh . "$trial"
        notes "RPMs for every target."
        [[ $1 == as-worded ]] ||
            sed -i "s/^rpm_words() {.*/rpm_words() { echo 'a^'; }/" "$trial/tools/release-parts/rpm.sh"
        git init -q "$trial" && git_trial add -A && git_trial commit -q -m tree
        git_trial rm -q --ignore-unmatch tools/release-parts/rpm.sh tests/release-parts/rpm.sh
        sed -i 's/^\(parts=(.*\) rpm /\1 /' "$trial/tools/release.sh"
        notes "No RPMs any more."
        git_trial commit -q -am 'RPMs taken off'
        status=0
        (cd "$trial" && CHIPID_PARTS_TRIAL=1 bash tests/release_parts_test.sh .) >"$trial.log" 2>&1 || status=$?
        for named in "${@:2}"; do
            grep -qE -- "^$named" "$trial.log" || fail "with the RPMs taken off ($1), no line says: $named"
        done
        ! grep -q 'No RPMs any more' "$trial.log" || fail "with the RPMs taken off ($1), the note that says so is refused"
        ((status == 1)) || fail "with the RPMs taken off ($1), status $status"
        ((failed == 0)) || cat "$trial.log" >&2
    }
    # The notes, a row's field, the dnf and zypper that the update
    # channels' check needs, the channels' tree, the rpmlint settings, a
    # function named after the RPMs.
    rpm_taken_off as-worded 'release parts: rpm is no part of the release' 'NEWS.md:[0-9]+:- RPMs for every target' \
        'cmake/targets/amd64.cmake:[0-9]+:.*RPM_ARCH' 'tests/release-parts/repos.sh:[0-9]+:check_needs=\(dnf dnf zypper zypper\)' \
        'tools/release-parts/repos.sh:[0-9]+:.*rpm/' 'rpm/rpmlint\.toml$' 'tools/repositories\.sh:[0-9]+:rpm_metadata\(\) \{'
    # The rows' field in every row and in what reads it, the file names in
    # the documents, the rpmlint settings and what names them.
    rpm_taken_off 'with rpm_words matching nothing' \
        'release parts: rpm .*\(a file it made, \*\.rpm; its file rpm/rpmlint\.toml; its row field RPM_ARCH\):$' \
        'cmake/targets/s390x\.cmake:[0-9]+:set\(CHIPID_TARGET_RPM_ARCH s390x\)' \
        'cmake/targets/i386\.cmake:[0-9]+:set\(CHIPID_TARGET_RPM_ARCH ""\)' \
        'tools/release-parts/repos\.sh:[0-9]+:.*target_field "\$target" RPM_ARCH' \
        'cmake/ChipidTargetTables\.cmake:[0-9]+:.*chipid_row_\$\{name\}_RPM_ARCH\}\|9' \
        'doc/install\.md:[0-9]+:.*chipid-VERSION-1\.x86_64\.rpm' 'rpm/rpmlint\.toml$' \
        'rpm/rpmlint\.toml:[0-9]+:.*rpmlint -c rpm/rpmlint\.toml'
fi

((failed == 0)) || exit 1
echo "release parts: ${listed[*]}: each made and checked by its file; no part taken off is mentioned"
