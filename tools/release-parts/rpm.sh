# The RPMs, for the targets whose row names an RPM architecture.

# What prose and code call this part once it is taken off the release (an
# extended regular expression, case-insensitive), beyond what
# tests/release_parts_test.sh finds from this file: its files' names, the
# rows' fields it reads, the files of the tree that it alone uses.
rpm_words() { echo '(\b|_)rpms?(\b|_)|rpmbuild|rpmlint|rpmsign|rpm2cpio|createrepo|(\b|_)dnf(\b|_)|zypper'; }

rpm_files() {
    local target arch any=false
    for target in "${targets[@]}"; do
        arch=$(target_field "$target" RPM_ARCH)
        [[ -z $arch ]] || { echo "chipid-$version-1.$arch.rpm static"; any=true; }
    done
    ! $any || echo "chipid-$version-1.src.rpm source"
}

rpm_needs() {
    needs rpmbuild rpm rpmlint rpmlint cpio cpio
}

# Each built as an RPM packager would build it, from the release's own
# source tarball, which holds the RPM recipe; a foreign target with its row
# as toolchain file. The recipe's %check runs the whole suite on the native
# RPM alone: a foreign RPM's chipid is the archive's, byte for byte, on
# which the archives' check runs the executable tests under the emulator,
# and its target step has run the whole suite, built from the same sources
# by the same compiler, under the same emulator, which the %check would run
# once more. Debian's rpm database knows no installed package, so the
# recipe's build requirements are not checked (--nodeps): the packages step
# and the rows' packages install them. HOME is the build's own, so that no
# ~/.rpmmacros of whoever releases gets in. Each RPM's chipid must be the
# archive's, byte for byte, whose report the archives' part checks; rpmlint,
# with the project's settings, must have nothing to say.
rpm_build() {
    local target=$1 rpm_arch cross=() rpm unchecked=()
    rpm_arch=$(target_field "$target" RPM_ARCH)
    target_is_native "$target" || cross=(--define "chipid_target $target")
    $checks && target_is_native "$target" || unchecked=(--nocheck)
    mkdir -p "$work/rpm-$target"
    step env HOME="$work/rpm-$target" rpmbuild -tb --nodeps "${unchecked[@]}" --target "$rpm_arch" \
        --define "_topdir $work/rpm-$target" "${cross[@]}" "$out/chipid_$version.tar.xz" \
        >"$work/rpm-$target.log" 2>&1 ||
        { tail -n 40 "$work/rpm-$target.log" >&2; fail "rpmbuild fails for $target ($rpm_arch)"; }
    rpm=chipid-$version-1.$rpm_arch.rpm
    cp "$work/rpm-$target/RPMS/$rpm_arch/$rpm" "$out/"
    made "$rpm" application "$(target_build "$target")"
    mkdir "$work/rpm-$target/payload"
    rpm2cpio "$out/$rpm" | (cd "$work/rpm-$target/payload" && cpio -idm --quiet)
    cmp -s "$work/rpm-$target/payload/usr/bin/chipid" "$work/stage-$target/$(archive_name "$target")/bin/chipid" ||
        fail "$rpm holds another chipid than the $target archive"
}

rpm_make() {
    local target
    for target in "${targets[@]}"; do
        [[ -z $(target_field "$target" RPM_ARCH) ]] || rpm_build "$target"
    done
    if compgen -G "$out/*.rpm" >/dev/null; then
        # The source RPM that each RPM's header names, from the same tarball.
        # It holds the tarball and the recipe with their modes and times on
        # disk, made 644 and SOURCE_DATE_EPOCH's whoever releases with what
        # umask, and the recipe's %prep with the paths rpmbuild was given:
        # /proc/self/cwd, the folder it runs in, is the same for everyone.
        mkdir -p "$work/rpm-source"
        cp "$out/chipid_$version.tar.xz" "$work/rpm-source/"
        chmod 644 "$work/rpm-source/chipid_$version.tar.xz"
        touch -d "@$SOURCE_DATE_EPOCH" "$work/rpm-source/chipid_$version.tar.xz"
        step env -C "$work/rpm-source" HOME="$work/rpm-source" sh -c 'umask 022 && exec rpmbuild "$@"' rpmbuild \
            -ts --nodeps --define "_topdir /proc/self/cwd" "/proc/self/cwd/chipid_$version.tar.xz" \
            >"$work/rpm-source.log" 2>&1 || { cat "$work/rpm-source.log" >&2; fail "rpmbuild -ts fails"; }
        cp "$work/rpm-source/SRPMS/chipid-$version-1.src.rpm" "$out/"
        made "chipid-$version-1.src.rpm" file
        if $checks; then
            rpmlint -c rpm/rpmlint.toml rpm/chipid.spec "$out"/*.rpm >"$work/rpmlint.log" 2>&1 || true
            grep -q ' 0 errors, 0 warnings,' "$work/rpmlint.log" ||
                { cat "$work/rpmlint.log" >&2; fail "rpmlint has something to say on the RPMs"; }
        fi
    fi
}
