# The Windows Installer package of each Windows target, from its zip's
# folder: chipid-VERSION-PROCESSOR.msi (tools/msi.sh, msi/chipid.wxs).
# Its files are the zip's, byte for byte, every one of them: wixl can
# build an MSI that installs nothing and still succeed.

# What prose and code call this part once it is taken off the release (an
# extended regular expression, case-insensitive), beyond what
# tests/release_parts_test.sh finds from this file: its files' names, the
# rows' fields it reads, the files of the tree that it alone uses.
msi_words() { echo '\.msi\b|\bmsis?\b|msiexec|msitools|msiinfo|msiextract|msibuild|wixl|productcode|upgradecode'; }

msi_files() {
    local target
    for target in "${targets[@]}"; do
        [[ $(target_field "$target" SYSTEM) != Windows ]] ||
            echo "chipid-$version-$(target_field "$target" PROCESSOR).msi windows"
    done
}

msi_needs() {
    needs wixl wixl msibuild msitools msiinfo msitools msiextract msitools faketime faketime python3 python3
}

msi_make() {
    local target name folder msi
    source "$source/tools/msi.sh"
    for target in "${targets[@]}"; do
        [[ $(target_field "$target" SYSTEM) == Windows ]] || continue
        [[ $(target_field "$target" PROCESSOR) == x86_64 ]] ||
            fail "$target: msi/chipid.wxs installs x86_64 programs only"
        name=$(archive_name "$target")
        folder=$work/msi-$target
        mkdir -p "$folder"
        (cd "$folder" && unzip -q "$out/$name.zip")
        # The cabinet keeps each file's time; the umask may not show.
        find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
        normalise_modes "$folder"
        msi=$out/chipid-$version-$(target_field "$target" PROCESSOR).msi
        (cd "$folder" && build_msi "$name" "$version" "$msi") >"$work/msi-$target.log" 2>&1 ||
            { cat "$work/msi-$target.log" >&2; fail "cannot build $(basename "$msi")"; }
        mkdir "$folder/extracted"
        (cd "$folder/extracted" && msiextract "$msi" >/dev/null) || fail "msiextract cannot read $(basename "$msi")"
        diff -r "$folder/$name" "$folder/extracted/chipid" >&2 ||
            fail "$(basename "$msi") does not hold the files of $name.zip"
        made "$(basename "$msi")" application "$(target_build "$target")"
        # For the announcement: Windows administrators' detection rules
        # and removals name it (doc/install.md).
        echo "release: $(basename "$msi") has the ProductCode" \
            "$(msiinfo export "$msi" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r')"
    done
}
