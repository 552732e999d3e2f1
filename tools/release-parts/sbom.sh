# The release's software bills of materials: FILE.cdx.json beside each file
# that holds a chipid binary, CycloneDX 1.6, written by tools/sbom/ with
# the CycloneDX library and checked against its schema. What each binary
# holds is read from its own build: its link, run again with --trace,
# must give the same bytes, and dpkg names the package of each file it
# read; the headers of the system that its compile read, whose code it
# holds where they define it (templates, inline functions), from the
# compiler's record of them; what it loads, from the libraries it needs
# (readelf -d).

# What prose and code call this part once it is taken off the release (an
# extended regular expression, case-insensitive), beyond what
# tests/release_parts_test.sh finds from this file: its files' names, the
# rows' fields it reads, the files of the tree that it alone uses.
sbom_words() { echo 'cyclonedx|bills? of materials'; }

# sbom_files: the bill of each file that another part makes with a kind.
sbom_files() {
    local part name kind
    for part in "${parts[@]}"; do
        [[ $part == sbom ]] || "${part}_files"
    done | while read -r name kind; do
        [[ $kind == - ]] || echo "$name.cdx.json -"
    done
}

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

# compiled_files BUILD: each header outside the source and build trees
# that the compile of BUILD's chipid read, one per line: ninja's record of
# them, or the compiler's own (a make build's .o.d files).
compiled_files() {
    local build=$1 tree
    tree=$(realpath -s "$build/..")
    if [[ -f $build/build.ninja ]]; then
        ninja -C "$build" -t deps
    else
        find "$build" -name '*.o.d' -exec cat {} +
    fi | grep -oE '(^|[[:space:]])/[^[:space:]:]+' | sed 's/^[[:space:]]*//' | sort -u |
        xargs -r -d '\n' realpath -s -m -- | grep -v -e "^$tree/" -e "^$(realpath -s -m "$build")/" | sort -u
}

# owning_packages: "PACKAGE FILE" for each FILE on standard input: the
# Debian package that installed it, with its architecture where it has
# one, from one question to dpkg for them all. dpkg may know a file by the
# path of a link to it, or, where /lib is /usr/lib, by the path without
# /usr.
owning_packages() {
    local files=() real=() i spelling line
    local -A owner=()
    mapfile -t files
    ((${#files[@]})) || return 0
    mapfile -t real < <(realpath -m -- "${files[@]}")
    while IFS= read -r line; do
        [[ $line == "diversion by "* || $line != *": "* ]] || owner[${line#*: }]=${line%%: *}
    done < <(for i in "${!files[@]}"; do
        printf '%s\0%s\0%s\0' "${files[i]}" "${real[i]}" "${real[i]#/usr}"
    done | sort -zu | xargs -0 dpkg-query -S -- 2>/dev/null)
    for i in "${!files[@]}"; do
        for spelling in "${files[i]}" "${real[i]}" "${real[i]#/usr}"; do
            [[ -z ${owner[$spelling]:-} ]] || { echo "${owner[$spelling]} ${files[i]}"; continue 2; }
        done
        fail "no Debian package holds ${files[i]}"
    done
}
owning_package() { owning_packages <<<"$1" | cut -d ' ' -f 1; }

# Whether FILE is an ELF shared object (through any links to it).
is_shared_object() { LC_ALL=C readelf -h -- "$1" 2>/dev/null | grep -q '^ *Type: *DYN'; }

# build_evidence BUILD: "PACKAGE EVIDENCE" for each file that BUILD's chipid
# holds or loads: linked=FILE for a file its link read (but a shared
# object), compiled=FILE for a header its compile read, loaded=SONAME for
# a library it needs.
build_evidence() {
    local file package
    linked_files "$1" >"$work/linked"
    while read -r file; do
        is_shared_object "$file" || echo "$file"
    done <"$work/linked" | owning_packages | sed 's/ / linked=/'
    compiled_files "$1" | owning_packages | sed 's/ / compiled=/'
    loaded_files "$1" | owning_packages | sed -E 's| .*/| loaded=|'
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
