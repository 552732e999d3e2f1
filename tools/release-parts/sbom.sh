# The release's software bills of materials: FILE.cdx.json beside each file
# that holds a chipid binary, CycloneDX 1.6, written by tools/sbom/ with
# the CycloneDX library and checked against its schema. What each binary
# holds is read from its own build: its link, run again with --trace,
# must give the same bytes, and dpkg names the package of each file it
# read; what it loads, from the libraries it needs (readelf -d).
sbom_needs() {
    needs node nodejs npm npm dpkg-query dpkg readelf binutils
}

# The chipid that BUILD links.
build_output() {
    local output
    for output in chipid chipid.exe chipid.wasm; do
        [[ ! -f $1/$output ]] || { echo "$1/$output"; return; }
    done
    fail "$1 holds no chipid"
}

# linked_files BUILD: every file that the link of BUILD's chipid reads,
# one per line, the project's own objects left out.
linked_files() {
    local build=$1 output command relinked=$work/relinked
    output=$(build_output "$build")
    output=${output##*/}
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

# loaded_files BUILD: the file of each shared library that BUILD's chipid
# needs, as its architecture's runtime package installs it: what the
# binary loads on a user's machine. A link reads a stand-in (libstdc++.so
# of libstdc++-12-dev, or of a -cross package), which the binary holds
# nothing of.
loaded_files() {
    local binary multiarch sonames soname dir
    binary=$(build_output "$1")
    # A PE or WebAssembly binary is no ELF file: it needs no shared library
    # of a Debian package.
    sonames=$(LC_ALL=C readelf -d "$binary" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') || return 0
    [[ -n $sonames ]] || return 0
    multiarch=$(sed -n 's/^set(CMAKE_CXX_LIBRARY_ARCHITECTURE "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    [[ -n $multiarch ]] || fail "$1: CMake names no library architecture, where the libraries chipid needs are"
    for soname in $sonames; do
        for dir in "/lib/$multiarch" "/usr/lib/$multiarch"; do
            [[ ! -e $dir/$soname ]] || { echo "$dir/$soname"; continue 2; }
        done
        fail "$binary needs $soname, which is not in /lib/$multiarch or /usr/lib/$multiarch"
    done
}

# owning_package FILE: the Debian package that installed FILE, with its
# architecture where it has one. dpkg may know it by the path of a link to
# it, or, where /lib is /usr/lib, by the path without /usr.
owning_package() {
    local owner="" known
    for known in "$1" "$(realpath -e -- "$1")" "$(realpath -e -- "$1" | sed 's|^/usr/|/|')"; do
        owner=$(dpkg -S -- "$known" 2>/dev/null | grep -v '^diversion by' | head -n 1) && break
    done
    [[ -n $owner ]] || fail "no Debian package holds $1"
    echo "${owner%%: *}"
}

# Whether FILE is an ELF shared object (through any links to it).
is_shared_object() { LC_ALL=C readelf -h -- "$1" 2>/dev/null | grep -q '^ *Type: *DYN'; }

# build_evidence BUILD: "PACKAGE EVIDENCE" for each file that BUILD's chipid
# holds or loads: linked=FILE for a file its link read (but a shared
# object), loaded=SONAME for a library it needs.
build_evidence() {
    local file files package
    linked_files "$1" >"$work/linked"
    mapfile -t files <"$work/linked"
    for file in "${files[@]}"; do
        is_shared_object "$file" && continue
        package=$(owning_package "$file")
        echo "$package linked=$file"
    done
    loaded_files "$1" >"$work/loaded"
    mapfile -t files <"$work/loaded"
    for file in "${files[@]}"; do
        package=$(owning_package "$file")
        echo "$package loaded=${file##*/}"
    done
}

# package_lines KIND: for each package of the "PACKAGE EVIDENCE" lines on
# standard input, "KIND PACKAGE ARCH VERSION SOURCE SOURCE_VERSION
# EVIDENCE...", tab-separated, its evidence space-separated.
package_lines() {
    local kind=$1 package evidence
    sort -u | awk '$1 != package { if (package != "") print package "\t" evidence; package = $1; evidence = $2; next }
        { evidence = evidence " " $2 } END { if (package != "") print package "\t" evidence }' |
        while IFS=$'\t' read -r package evidence; do
            printf '%s\t%s\t%s\n' "$kind" \
                "$(dpkg-query -W -f='${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}' "$package")" \
                "$evidence"
        done
}

# The compiler of BUILD, as CMake found it.
build_compiler() {
    realpath -e -- "$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake)"
}

sbom_make() {
    local made_lines line file part type builds build description commit homepage compiler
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
                build_evidence "$build"
            done | package_lines component
            for build in $builds; do
                compiler=$(build_compiler "$build")
                compiler=$(owning_package "$compiler")
                echo "$compiler compiler"
            done | package_lines tool
        } >"$description"
        NODE_PATH=$work/sbom-npm/node_modules node tools/sbom/sbom.cjs write "$description" "$out/$file.cdx.json" ||
            fail "cannot write the bill of materials of $file"
        made "$file.cdx.json" -
    done
}
