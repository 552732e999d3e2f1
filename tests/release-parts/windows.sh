#!/usr/bin/env bash
# The release check of the Windows zips.
part=windows
source "$(dirname "$0")/common.sh"

# The Windows zip: sorted entries under one top folder, every time
# SOURCE_DATE_EPOCH's (zip keeps local time to the even second; the release
# packs in UTC), no extra fields, chipid.exe importing only Windows' own
# DLLs, with no time stamp: check_zip TARGET NAME ZIP WHERE unpacks it in
# $work/WHERE.
check_zip() {
    local target=$1 name=$2 zip=$3 unpacked=$work/$4 listing names stamp dlls
    listing=$(zipinfo -l "$zip")
    names=$(zipinfo -1 "$zip")
    [[ $names == "$(LC_ALL=C sort <<<"$names")" ]] || fail "$name.zip: entries not sorted"
    [[ $names == "$name/LICENSE.txt
$name/NEWS.md
$name/README.txt
$name/chipid.exe
$name/chipid.html
$name/examples.txt" ]] || fail "$name.zip holds: $names"
    stamp=$(TZ=UTC date -d "@$((SOURCE_DATE_EPOCH / 2 * 2))" +%y-%b-%d\ %H:%M)
    [[ $(awk 'NF == 10 { print $8, $9 }' <<<"$listing" | sort -u) == "$stamp" ]] ||
        fail "$name.zip: times are not $stamp: $(awk 'NF == 10 { print $8, $9 }' <<<"$listing" | sort -u)"
    # zipinfo's fourth column is the extra-field flag: - for none.
    [[ $(awk 'NF == 10 { print substr($5, 2, 1) }' <<<"$listing" | sort -u) == - ]] ||
        fail "$name.zip: entries with extra fields"
    mkdir -p "$unpacked"
    (cd "$unpacked" && unzip -q "$zip")
    local exe=$unpacked/$name/chipid.exe
    dlls=$("$(target_field "$target" TRIPLET)-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        tr '\n' ' ')
    [[ ${dlls,,} == "advapi32.dll kernel32.dll msvcrt.dll " ]] || fail "$name: chipid.exe imports $dlls"
    grep -q 'Time/Date.*1970' <<<"$("$(target_field "$target" TRIPLET)-objdump" -p "$exe")" ||
        fail "$name: chipid.exe carries a time stamp"
    grep -q "chipid $version for Windows" "$unpacked/$name/README.txt" ||
        fail "$name: its README is not the Windows one"
    grep -q "<title>CHIPID(1)</title>" "$unpacked/$name/chipid.html" ||
        fail "$name: chipid.html is not the manual page"
}
for target in "${targets[@]}"; do
    archive=$(target_field "$target" ARCHIVE)
    [[ $archive == *.zip ]] || continue
    name=chipid-$version-${archive%.zip}
    check_zip "$target" "$name" "$out/chipid-$version-$archive" unsigned
    cli_tests "$target" "$work/unsigned/$name/chipid.exe"
    echo "release: $archive: its listing, times, imports, README and manual; the executable tests pass"
    # Signed, the same zip but for its chipid.exe, signed and timestamped,
    # which writes the same report.
    check_zip "$target" "$name" "$signed/chipid-$version-$archive" signed
    exe=$work/signed/$name/chipid.exe
    authenticode_verifies "$exe" || fail "the signed $archive's chipid.exe does not outlive its certificate"
    # The zip's own files: the unpacked folder holds the test's too.
    while read -r file; do
        [[ $file == */chipid.exe ]] || cmp -s "$work/unsigned/$file" "$work/signed/$file" ||
            fail "signing changed ${file#*/} in $archive"
    done < <(zipinfo -1 "$out/chipid-$version-$archive")
    mapfile -t emulator < <(target_field "$target" EMULATOR_LINE)
    mkdir -p "$work/list"
    cp "$source/examples/examples.txt" "$work/list/"
    (cd "$work/list" && "${emulator[@]}" "$exe" >"$work/report" 2>&1) || true
    cmp -s "$work/report" "$source/examples/report.txt" ||
        fail "the signed chipid.exe writes: $(head -c 300 "$work/report")"
    echo "release: the signed $archive: the same files, chipid.exe signed and timestamped, the same report"
done
