# The release's software bills of materials: FILE.cdx.json beside each file
# that holds a chipid binary, CycloneDX 1.6, written by tools/sbom/ with
# the CycloneDX library and checked against its schema. What each binary
# links in is read from its own build: its link, run again with --trace,
# must give the same bytes, and dpkg names the package of each file it
# read.
sbom_needs() {
    needs node nodejs npm npm dpkg-query dpkg
}

# linked_files BUILD: every file that the link of BUILD's chipid reads,
# one per line, the project's own objects left out.
linked_files() {
    local build=$1 output command relinked=$work/relinked
    for output in chipid chipid.exe chipid.wasm; do
        [[ -f $build/$output ]] && break
    done
    [[ -f $build/$output ]] || fail "$build holds no chipid"
    if [[ -f $build/build.ninja ]]; then
        command=$(ninja -C "$build" -t commands "$output" | tail -n 1)
    else
        command=$(tr '\n' ' ' <"$build/CMakeFiles/chipid.dir/link.txt")
    fi
    command=${command#: && }
    command=${command% && :}
    # Linked again in place, under the same name, which a Windows linker
    # writes into the binary; the bytes must not change.
    cp "$build/$output" "$relinked"
    (cd "$build" && sh -c "$command -Wl,--trace") >"$work/trace" ||
        fail "cannot link $build/$output again with --trace"
    cmp -s "$relinked" "$build/$output" || fail "$build/$output linked again gives other bytes"
    # GNU ld names an archive alone or as (ARCHIVE)MEMBER, lld as ARCHIVE(MEMBER).
    sed -e 's/^(\(.*\))[^)]*$/\1/' -e 's/^\(.*[^)]\)([^()]*)$/\1/' "$work/trace" | sort -u |
        (cd "$build" && xargs -r -d '\n' realpath -s -e --) | grep -v "^$(realpath -s "$build")/" | sort -u
}

# owning_package FILE: the Debian package that installed FILE. dpkg may
# know it by the path of a link to it, or, where /lib is /usr/lib, by the
# path without /usr.
owning_package() {
    local owner="" known
    for known in "$1" "$(realpath -e -- "$1")" "$(realpath -e -- "$1" | sed 's|^/usr/|/|')"; do
        owner=$(dpkg -S -- "$known" 2>/dev/null | grep -v '^diversion by' | head -n 1) && break
    done
    [[ -n $owner ]] || fail "no Debian package holds $1"
    echo "${owner%%: *}"
}

# package_lines KIND FILE...: for each package owning one of the FILEs,
# "KIND PACKAGE ARCH VERSION SOURCE SOURCE_VERSION", tab-separated.
package_lines() {
    local kind=$1 file
    shift
    for file in "$@"; do
        owning_package "$file"
    done | sort -u | while read -r package; do
        dpkg-query -W -f="$kind\t\${Package}\t\${Architecture}\t\${Version}\t\${source:Package}\t\${source:Version}\n" "$package"
    done
}

# The compiler of BUILD, as CMake found it.
build_compiler() {
    realpath -e -- "$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake)"
}

sbom_make() {
    local made_lines line file part type builds build files description commit homepage
    . /etc/os-release
    commit=$(git rev-parse HEAD)
    homepage=$(sed -n 's/^Homepage: //p' debian/control)
    mkdir -p "$work/sbom-npm"
    cp tools/sbom/package.json tools/sbom/package-lock.json "$work/sbom-npm/"
    (cd "$work/sbom-npm" && step npm ci --omit=optional --ignore-scripts --no-audit --no-fund) \
        >"$work/sbom-npm.log" 2>&1 || { cat "$work/sbom-npm.log" >&2; fail "npm ci fails for tools/sbom/package-lock.json"; }
    mapfile -t made_lines <"$work/made"
    for line in "${made_lines[@]}"; do
        IFS=$'\t' read -r file part type builds <<<"$line"
        [[ $type != - ]] || continue
        description=$work/sbom-$file.tsv
        {
            printf 'file\t%s\t%s\t%s\n' "$file" "$(sha256sum <"$out/$file" | cut -c1-64)" "$type"
            printf 'chipid\t%s\t%s\t%s\t%s\n' "$version" "$commit" "$SOURCE_DATE_EPOCH" "$homepage"
            printf 'distro\t%s\t%s\n' "$ID" "$VERSION_ID"
            for build in $builds; do
                linked_files "$build" >"$work/linked"
                mapfile -t files <"$work/linked"
                package_lines component "${files[@]}"
                package_lines tool "$(build_compiler "$build")"
            done | sort -u
        } >"$description"
        NODE_PATH=$work/sbom-npm/node_modules node tools/sbom/sbom.cjs write "$description" "$out/$file.cdx.json" ||
            fail "cannot write the bill of materials of $file"
        made "$file.cdx.json" -
    done
}
