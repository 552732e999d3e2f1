# chipid's Windows Installer package, sourced by the release's msi part and
# its check: build_msi FOLDER VERSION OUTPUT builds OUTPUT from the files
# of the Windows folder FOLDER (the zip's), as msi/chipid.wxs lists them,
# with wixl and msibuild (msitools), byte for byte the same from the same
# files (their times included) and SOURCE_DATE_EPOCH. $source is the tree.
#
# wixl makes the codes and times anew each run; here the ProductCode and
# the PackageCode are derived from the UpgradeCode and VERSION, and its
# clock is stopped at SOURCE_DATE_EPOCH (faketime -f: a clock started
# there runs on, and under load a build crosses into the next second and
# differs). wixl has no Environment element: msibuild adds the table,
# chipid's folder at the end of the machine's PATH for as long as it is
# installed, and the two actions that write and remove it.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    echo "msi.sh: a library of functions, which the release's msi part and tools/sign-release.sh source; it is no command: bash tools/release.sh OUTDIR makes the MSIs" >&2
    exit 2
fi
build_msi() {
    local folder=$1 version=$2 output=$3 upgrade_code at publisher url size
    upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$source/msi/chipid.wxs")
    [[ -n $upgrade_code ]] || { echo "msi/chipid.wxs names no UpgradeCode" >&2; return 1; }
    publisher=$(sed -n 's/^Maintainer: \(.*\) <.*/\1/p' "$source/debian/control")
    url=$(sed -n 's/^Homepage: //p' "$source/debian/control")
    code() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
        "$upgrade_code" "$version $1"; }
    at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
    size=$(find "$folder" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int((bytes + 1023) / 1024) }')
    rm -f "$output"
    TZ=UTC faketime -f "$at" wixl --arch x64 -D "Version=$version" -D "ProductCode=$(code ProductCode)" \
        -D "Publisher=$publisher" -D "URL=$url" -D "Folder=$folder" -D "Size=$size" -o "$output" "$source/msi/chipid.wxs" &&
        TZ=UTC faketime -f "$at" msibuild "$output" \
            -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE,
                `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
            -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
                VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'chipid')" \
            -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
            -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
            -s "chipid $version" "$publisher" "x64;1033" "{$(code PackageCode)}"
}
