#!/usr/bin/env bash
# The release check of the Windows Installer packages, as a Windows admin
# would use one, under wine in a prefix of the part's: installed quietly
# over an older chipid, it leaves one chipid, listed with its version,
# publisher and URL, on the machine's PATH, whose report of the sample
# list is the command's from any folder; removed, it leaves no file,
# entry or PATH element; over a newer chipid, it is refused. The older and
# newer are scratch builds (tools/msi.sh) of the same files. Signed, it
# holds the signed zip's chipid.exe, and both signatures are timestamped:
# they verify after the certificate has expired, and fail on a changed
# byte.
part=msi
source "$(dirname "$0")/common.sh"
source "$source/tools/msi.sh"
wine() { bash "$source/tools/wine-run.sh" "$@"; }

# Each line of Add/Remove Programs' entries for chipid, and the elements
# of the machine's PATH that are chipid's.
entries() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        awk '/^HKEY/ { key = $0 } { lines[key] = lines[key] "\n" $0 }
            /^ +DisplayName +REG_SZ +chipid\r?$/ { named[key] = 1 }
            END { for (key in named) print lines[key] }' | tr -d '\r'
}
path_elements() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH 2>/dev/null |
        sed -n 's/^ *PATH *REG_[A-Z_]* *//p' | tr -d '\r' | tr ';' '\n' | grep -i chipid || true
}
# msiexec's words as doc/install.md's PowerShell line gives them to it: the
# quoted words of its -ArgumentList, the ProductCode among them braces and
# all. msiexec takes a path that Windows reads: the package's name, run in
# its folder. Its status is Windows', modulo 256.
msiexec_words() {
    readme_command "$1" | sed -n "s/.*-ArgumentList \(.*\) -Wait -PassThru.*/\1/p" | tr -d "',"
}
install() {
    local words
    read -ra words <<<"$(msiexec_words "(Start-Process msiexec -ArgumentList '/i', 'chipid-VERSION-x86_64.msi', '/qn' -Wait -PassThru).ExitCode")"
    words[1]=$(basename "$1")
    (cd "$(dirname "$1")" && wine msiexec "${words[@]}")
}
# The ProductCode of the chipid installed: the name of its entry's key, as
# doc/install.md reads it (PSChildName).
installed_product_code() { entries | sed -n 's/^HKEY_.*\\\({[0-9A-F-]*}\)$/\1/p'; }
# The chipid installed removed by its ProductCode, as doc/install.md does.
remove_installed() {
    local words code
    code=$(installed_product_code)
    [[ -n $code ]] || { echo "no chipid is installed" >&2; return 1; }
    read -ra words <<<"$(msiexec_words "(Start-Process msiexec -ArgumentList '/x', 'PRODUCTCODE', '/qn' -Wait -PassThru).ExitCode")"
    wine msiexec "${words[@]/PRODUCTCODE/$code}"
}
installed=$WINEPREFIX/drive_c/Program\ Files/chipid

for target in "${targets[@]}"; do
    [[ $(target_field "$target" SYSTEM) == Windows ]] || continue
    archive=$(target_field "$target" ARCHIVE)
    msi=$out/chipid-$version-$(target_field "$target" PROCESSOR).msi
    name=$(basename "$msi")
    folder=$work/$target
    mkdir -p "$folder"
    (cd "$folder" && unzip -q "$out/chipid-$version-$archive")
    zip_folder=chipid-$version-${archive%.zip}
    older=0.0.1
    newer=$(awk -F. '{ print $1 "." $2 "." $3 + 1 }' <<<"$version")
    for scratch in "$older" "$newer"; do
        (cd "$folder" && build_msi "$zip_folder" "$scratch" "$work/chipid-$scratch.msi") >"$work/msi.log" 2>&1 ||
            { cat "$work/msi.log" >&2; fail "cannot build a scratch MSI of $scratch"; }
    done

    install "$work/chipid-$older.msi" || fail "msiexec /i of a scratch $older fails: status $?"
    install "$msi" || fail "msiexec /i $name over $older fails: status $?"
    listed=$(entries)
    [[ $(grep -c 'DisplayName' <<<"$listed") == 1 ]] || fail "after an upgrade, Add/Remove Programs lists: $listed"
    # Its size in KiB, by this check's own count of the zip's files.
    size=$(cat "$folder/$zip_folder"/* | wc -c)
    for field in "DisplayVersion REG_SZ $version" "Publisher REG_SZ $(sed -n 's/^Maintainer: \(.*\) <.*/\1/p' \
        "$source/debian/control")" "URLInfoAbout REG_SZ $(sed -n 's/^Homepage: //p' "$source/debian/control")" \
        'InstallLocation REG_SZ C:\\Program Files\\chipid\\' "Size REG_SZ $(((size + 1023) / 1024))"; do
        grep -qxE " +${field// / +}" <<<"$listed" || fail "$name's entry has no $field: $listed"
    done
    product_code=$(msiinfo export "$msi" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r')
    [[ -n $product_code && $(installed_product_code) == "$product_code" ]] ||
        fail "$name's entry is named $(installed_product_code), not its ProductCode $product_code"
    [[ $(path_elements) == 'C:\Program Files\chipid\' ]] || fail "after $name, PATH's chipid elements: $(path_elements)"
    for file in "$folder/$zip_folder"/*; do
        cmp -s "$file" "$installed/$(basename "$file")" || fail "$name installs another $(basename "$file")"
    done
    # From another folder, found through PATH (wine searches it for a
    # program named alone, as cmd does; wine's cmd stops at an empty
    # element, which wine's removal of the older chipid's leaves), both
    # streams in one as a terminal shows them.
    mkdir -p "$work/list"
    cp "$source/examples/examples.txt" "$work/list/"
    (cd "$work/list" && wine chipid >"$work/report" 2>&1) || true
    cmp -s "$work/report" "$source/examples/report.txt" ||
        fail "chipid through PATH writes: $(head -c 300 "$work/report")"
    echo "release: $name: installed over $older, listed once with its version, publisher, URL, folder, size" \
        "and ProductCode, on PATH; chipid gives the sample list's report from another folder"

    remove_installed || fail "msiexec /x $name's ProductCode fails: status $?"
    [[ ! -e $installed ]] || fail "msiexec /x $name leaves $(ls "$installed")"
    [[ -z $(entries) ]] || fail "msiexec /x $name leaves an entry: $(entries)"
    [[ -z $(path_elements) ]] || fail "msiexec /x $name leaves PATH's $(path_elements)"
    (cd "$work/list" && wine chipid >/dev/null 2>&1) && fail "after msiexec /x $name, chipid is still found"
    install "$work/chipid-$newer.msi" || fail "msiexec /i of a scratch $newer fails: status $?"
    status=0
    install "$msi" || status=$?
    ((status == 1603 % 256)) || fail "$name over $newer: msiexec's status is $status, not 1603's"
    [[ $(entries) == *"DisplayVersion"*"$newer"* ]] || fail "$name over $newer replaced it: $(entries)"
    remove_installed || fail "msiexec /x of $newer's ProductCode fails: status $?"
    [[ ! -e $installed && -z $(entries) ]] || fail "msiexec /x of $newer's ProductCode leaves it installed"
    echo "release: $name: removed by its ProductCode, it leaves no file, entry or PATH element; over $newer," \
        "it is refused, and $newer is removed by its ProductCode"

    # Signed: the MSI, and the chipid.exe it holds, which is the signed
    # zip's; each timestamped.
    signed_msi=$signed/$name
    authenticode_verifies "$signed_msi" || fail "the signed $name's signature does not outlive its certificate"
    mkdir "$folder/signed" "$folder/signed-zip"
    (cd "$folder/signed" && msiextract "$signed_msi" >/dev/null) || fail "msiextract cannot read the signed $name"
    (cd "$folder/signed-zip" && unzip -q "$signed/chipid-$version-$archive")
    diff -r "$folder/signed-zip/$zip_folder" "$folder/signed/chipid" >&2 ||
        fail "the signed $name does not hold the signed zip's files"
    authenticode_verifies "$folder/signed/chipid/chipid.exe" ||
        fail "the chipid.exe of the signed $name is not signed with a timestamp"
    cp "$signed_msi" "$work/changed.msi"
    change_byte "$work/changed.msi" $(($(stat -c %s "$work/changed.msi") / 3))
    authenticode_verifies "$work/changed.msi" 2>/dev/null && fail "osslsigncode verify takes a changed $name"
    echo "release: $name: signed and timestamped, with its chipid.exe; its signature verifies after the" \
        "certificate has expired, and fails on a changed byte"
done
