# The provenance of every release file: provenance/FILE.link, in-toto's
# record of the step that made it (tools/provenance.py): its checksum, the
# source tarball it was built from, the commit, the part of the release
# and its toolchain, each package at its installed version. Unsigned here:
# tools/sign-release.sh signs each with the release's key and adds the
# layout that in-toto-verify checks them by.

# What prose and code call this part once it is taken off the release (an
# extended regular expression, case-insensitive), beyond what
# tests/release_parts_test.sh finds from this file: its files' names, the
# rows' fields it reads, the files of the tree that it alone uses.
provenance_words() { echo 'in-toto|provenance'; }

provenance_files() { echo "provenance -"; }

provenance_needs() {
    needs in-toto-run in-toto
    [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import in_toto' 2>/dev/null ||
        fail "Debian's python3 cannot import in_toto: apt-get install in-toto"
}

provenance_make() {
    local made_lines line file part type builds packages build package package_version compiler_package
    mapfile -t made_lines <"$work/made"
    for line in "${made_lines[@]}"; do
        IFS=$'\t' read -r file part type builds <<<"$line"
        packages="${part_packages[all]} ${part_packages[$part]:-}"
        for build in $builds; do
            compiler_package=$(owning_package "$(build_compiler "$build")")
            packages+=" $compiler_package"
        done
        printf '%s\t%s\t' "$file" "$part"
        # A tool that no Debian package installed (npm within another
        # Node.js) is covered by the package that brought it.
        for package in $(tr ' ' '\n' <<<"$packages" | sort -u); do
            package_version=$(installed_version "$package")
            [[ -z $package_version ]] || printf '%s=%s ' "$package" "$package_version"
        done
        echo
    done >"$work/provenance.tsv"
    COMMIT=$(git rev-parse HEAD) SOURCE_TARBALL=chipid_$version.tar.xz DISTRO=$(. /etc/os-release && echo "$ID-$VERSION_ID") \
        /usr/bin/python3 tools/provenance.py links "$out" "$work/provenance.tsv" ||
        fail "cannot write the provenance of the release files"
}
