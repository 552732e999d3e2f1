#!/usr/bin/env bash
# The release's parts: the list that tools/release.sh --parts prints is
# the files of tools/release-parts/ and of tests/release-parts/, no more
# and no fewer, each maker with its PART_files (what it makes), PART_needs
# and PART_make. A part taken
# off the list leaves no mention of its files: each line of the tree that
# still names them (a document, an option, a package list, another part's
# code) is named, with its file and line. Released history (NEWS.md, the
# changelogs) is left as it was written.
#   release_parts_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
cd "$source"
failed=0
fail() {
    echo "release parts: $*" >&2
    failed=1
}

# What names each part's files, as this check knows them (extended
# regular expressions, case-insensitive): a part without an entry here
# fails, so that its mentions are known before it can be taken off.
declare -A mentions=(
    [debian]='\.deb\b|\.buildinfo\b|\.dsc\b|dpkg-buildpackage|lintian|autopkgtest'
    [archives]='\.tar\.gz\b|portable archive'
    [windows]='\.zip\b|windows-x86_64'
    [msi]='\.msi\b|\bmsis?\b|msiexec|msitools|msiinfo|msiextract|wixl|productcode|upgradecode'
    [image]='-oci\.tar|\boci\b|container image|buildah|skopeo|podman'
    [rpm]='\.rpm\b|\brpms?\b|rpmbuild|rpmlint|rpmsign'
    [page]='\.html\b|web page'
    [repos]='update channel|apt-ftparchive|createrepo|\bapt/|\brpm/(repo|chipid)|sources\.list|\.repo\b'
    [sbom]='cdx\.json|cyclonedx|bills? of materials'
    [provenance]='in-toto|provenance'
)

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
    [[ -v mentions[$part] ]] || fail "$part: tests/release_parts_test.sh knows no words that name its files"
    maker=tools/release-parts/$part.sh
    [[ ! -f $maker ]] || { grep -q "^${part}_files()" "$maker" && grep -q "^${part}_needs()" "$maker" &&
        grep -q "^${part}_make()" "$maker"; } || fail "$maker defines no ${part}_files, ${part}_needs and ${part}_make"
done

# The tree's text files, but for history, lock files and this check.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files)
else
    mapfile -t files < <(find . -path './build*' -prune -o -name node_modules -prune -o -type f -printf '%P\n' | sort)
fi
text=()
for file in "${files[@]}"; do
    case $file in
        NEWS.md | debian/changelog | */package-lock.json | tests/release_parts_test.sh) continue ;;
    esac
    [[ -f $file ]] && grep -Iq . "$file" && text+=("$file")
done
# The RPM recipe's %changelog is history too.
history=""
[[ ! -f rpm/chipid.spec ]] || history=$(grep -n '^%changelog' rpm/chipid.spec | cut -d: -f1 || true)
for part in "${!mentions[@]}"; do
    [[ " ${listed[*]} " != *" $part "* ]] || continue
    left=$(grep -inE -- "${mentions[$part]}" "${text[@]}" |
        awk -F: -v history="${history:-0}" '!(history && $1 == "rpm/chipid.spec" && $2 >= history)' || true)
    [[ -z $left ]] || fail "$part is no part of the release, but these lines still name its files:"$'\n'"$left"
done

((failed == 0)) || exit 1
echo "release parts: ${listed[*]}: each made and checked by its file; no part taken off is mentioned"
