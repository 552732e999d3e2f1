#!/usr/bin/env bash
# The release check of the provenance: in the signed release, every file
# has its link, signed with the release's key, naming the commit, the
# source tarball, the part and its toolchain; in-toto-verify, run as
# doc/install.md writes it, takes the release with no warning, and refuses
# it once one byte of a file or of a link has changed, or once it holds a
# file that the release did not make, whatever its name. Each .deb's
# .buildinfo is signed and names the .deb's checksum.
part=provenance
source "$(dirname "$0")/common.sh"

commit=$(git -C "$source" rev-parse HEAD)
fingerprint=$(gpg --batch --with-colons --list-keys -- "$signing_key" | awk -F: '$1 == "fpr" { print $10; exit }')
# in-toto names a signed link after its key's first eight hex digits.
key_prefix=$(tr A-F a-f <<<"${fingerprint:0:8}")

# Every file of the release, and the folders apt/ and rpm/, has its link.
for file in "$out"/* ; do
    name=$(basename "$file")
    case $name in SHA256SUMS | provenance | sigstore) continue ;; esac
    link=$signed/provenance/$name.$key_prefix.link
    [[ -f $link ]] || fail "$name has no signed link: $(ls "$signed/provenance")"
    python3 - "$link" "$out" "$name" "$commit" "chipid_$version.tar.xz" <<'PYTHON' || fail "$name's link is wrong"
import hashlib, json, os, sys
link, release, name, commit, tarball = sys.argv[1:]
signed = json.load(open(link))["signed"]
def check(condition, what):
    if not condition:
        sys.exit(f"{link}: {what}")
def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()
path = os.path.join(release, name)
files = [path] if os.path.isfile(path) else [os.path.join(d, f) for d, _, fs in os.walk(path) for f in fs]
check(signed["products"] == {os.path.relpath(f, release): {"sha256": sha256(f)} for f in files},
      "products other than the release's files")
check(signed["environment"]["commit"] == commit, "another commit")
check(signed["environment"]["toolchain"], "no toolchain")
check(signed["command"][:2] == ["bash", "tools/release.sh"], f"command {signed['command']}")
if name not in (tarball, tarball.replace(".tar.xz", ".dsc")):
    check(signed["materials"] == {tarball: {"sha256": sha256(os.path.join(release, tarball))}},
          "not made from the source tarball")
PYTHON
done
echo "release: every file has its signed link, with the commit, the source and the toolchain"

# The auditor's lines, as doc/install.md writes them, in a keyring of
# their own holding the release's public key alone.
auditor=$work/auditor
mkdir -m 700 "$auditor"
cp -r "$signed" "$work/release"
import_line=$(readme_command 'gpg --import chipid-archive-keyring.asc')
verify_line=$(readme_command 'in-toto-verify --layout provenance/chipid.layout --gpg FINGERPRINT --link-dir provenance')
verify_line=${verify_line//FINGERPRINT/$fingerprint}
(cd "$work/release" && GNUPGHOME=$auditor bash -c "$import_line") >"$work/import.log" 2>&1 ||
    { cat "$work/import.log" >&2; fail "the auditor's key import fails"; }
# gpg's warning of a key that the keyring has not certified, and the line
# that certifies it, with a key of the auditor's own.
gpg_verify=$(readme_command 'gpg --verify SHA256SUMS.asc SHA256SUMS')
(cd "$work/release" && GNUPGHOME=$auditor bash -c "$gpg_verify") >"$work/gpg.log" 2>&1 ||
    { cat "$work/gpg.log" >&2; fail "gpg --verify fails in the auditor's keyring"; }
grep -q "WARNING: This key is not certified with a trusted signature!" "$work/gpg.log" ||
    { cat "$work/gpg.log" >&2; fail "gpg --verify gives no warning that doc/install.md explains"; }
tr '\n' ' ' <"$source/doc/install.md" | grep -qF '"WARNING: This key is not certified with a trusted signature!"' ||
    fail "doc/install.md does not quote gpg's warning"
lsign_line=$(readme_command 'gpg --quick-lsign-key FINGERPRINT')
GNUPGHOME=$auditor gpg --batch --passphrase '' --quick-generate-key "auditor <auditor@example.org>" ed25519 sign never \
    >"$work/gpg.log" 2>&1 || { cat "$work/gpg.log" >&2; fail "no key of the auditor's own"; }
GNUPGHOME=$auditor bash -c "${lsign_line//FINGERPRINT/$fingerprint}" </dev/null >"$work/gpg.log" 2>&1 ||
    { cat "$work/gpg.log" >&2; fail "doc/install.md's line that certifies the key fails"; }
(cd "$work/release" && GNUPGHOME=$auditor bash -c "$gpg_verify") >"$work/gpg.log" 2>&1 ||
    { cat "$work/gpg.log" >&2; fail "gpg --verify fails once the key is certified"; }
! grep -q "WARNING" "$work/gpg.log" || { cat "$work/gpg.log" >&2; fail "gpg --verify still warns once the key is certified"; }
echo "release: gpg's warning, as doc/install.md quotes it, goes once its line certifies the checked key"
# Through a pipe, as on a terminal: the inspection names what it refuses on
# in-toto-verify's own standard error.
audit() { (cd "$work/release" && GNUPGHOME=$auditor bash -c "$verify_line") 2>&1 | cat >"$work/verify.log"; }
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails on the signed release"; }
! grep -i "warning" "$work/verify.log" || fail "in-toto-verify warns on the signed release"
echo "release: in-toto-verify, as doc/install.md runs it, takes the signed release with no warning"

# A file that the release did not make: of a name that in-toto leaves out
# of its records, each refused by the inspection's command, which names it
# before in-toto reports its return value; of any other name, in
# provenance/ too, refused by name by the inspection's rules.
for stranger in install.link.sh x.link.exe setup.exe~ run.pyc .git/config \
    "provenance/chipid-$version.html.link" provenance/notes.txt; do
    mkdir -p "$(dirname "$work/release/$stranger")"
    echo stranger >"$work/release/$stranger"
    audit && fail "in-toto-verify takes a release folder that holds $stranger"
    if [[ $stranger == provenance/notes.txt ]]; then
        grep -qF "'DISALLOW *' matched the following artifacts: ['$stranger']" "$work/verify.log" ||
            { cat "$work/verify.log" >&2; fail "the inspection's rules do not refuse $stranger by name"; }
    else
        grep -q "BadReturnValueError: Got non-zero return value '1'" "$work/verify.log" ||
            { cat "$work/verify.log" >&2; fail "$stranger is refused, but not by the inspection's command"; }
        grep -qxF "audit: $stranger is no file of the release: the release did not make it" "$work/verify.log" ||
            { cat "$work/verify.log" >&2; fail "the inspection's refusal of $stranger does not name it"; }
    fi
    rm "$work/release/$stranger"
done
rm -rf "$work/release/.git"
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails once the strangers are gone"; }
echo "release: in-toto-verify's inspection refuses a file the release did not make, whatever its name"

# A changed byte: in a package, then in a link; each refused.
deb=$(cd "$work/release" && ls ./*.deb | head -n 1)
change_byte "$work/release/$deb" 100
audit && fail "in-toto-verify takes a release whose $deb has a changed byte"
grep -q "$(basename "$deb")" "$work/verify.log" || { cat "$work/verify.log" >&2; fail "the refusal does not name $deb"; }
change_byte "$work/release/$deb" 100
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails once $deb is restored"; }
link=$work/release/provenance/chipid-$version.html.$key_prefix.link
sed -i 's/"part": "page"/"part": "pagf"/' "$link"
grep -q '"part": "pagf"' "$link" || fail "no part to change in $link"
audit && fail "in-toto-verify takes a changed link"
grep -q "Step 'chipid-$version.html' requires" "$work/verify.log" ||
    { cat "$work/verify.log" >&2; fail "the refusal of a changed link does not name its step"; }
sed -i 's/"part": "pagf"/"part": "page"/' "$link"
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails once the link is restored"; }
echo "release: in-toto-verify refuses a changed byte in a package and in a link"

# doc/install.md's table of which step refuses what, row by row, in a
# download folder of the whole signed release: each fault is refused by
# the lines the table names, in the words it gives. The bill line's rows
# are the sbom part's.
lines=()
for line in 'gpg --verify SHA256SUMS.asc SHA256SUMS' 'sha256sum --check --ignore-missing SHA256SUMS' \
    "find . -type f ! -name 'SHA256SUMS*' ! -name audit.link -printf '%P\\n' | awk 'NR == FNR { named[substr(\$0, 67)]; next } !(\$0 in named) { print \"not in SHA256SUMS: \" \$0; bad = 1 } END { exit bad }' SHA256SUMS -"; do
    lines+=("$(readme_command "$line")")
done
# refused ROW LINE WORDS TABLE: with the fault of ROW made in the folder,
# LINE (gpg, sha256sum, find or in-toto) fails and says WORDS, which the
# table gives as TABLE.
refused() {
    local row=$1 line=$2 words=$3 table=$4 command
    case $line in
        gpg) command=${lines[0]} ;;
        sha256sum) command=${lines[1]} ;;
        find) command=${lines[2]} ;;
        in-toto) command="set -o pipefail; $verify_line 2>&1 | cat" ;;
    esac
    (cd "$work/release" && GNUPGHOME=$auditor bash -c "$command") >"$work/row.log" 2>&1 &&
        fail "doc/install.md's table: '$row': $line takes it"
    grep -qF -- "$words" "$work/row.log" ||
        { cat "$work/row.log" >&2; fail "doc/install.md's table: '$row': $line does not say $words"; }
    grep -qF -- "| $row | " "$source/doc/install.md" || fail "doc/install.md's table has no row '$row'"
    grep -F -- "| $row | " "$source/doc/install.md" | grep -qF -- "$table" ||
        fail "doc/install.md's table does not give $line's words for '$row': $table"
}
for line in "${lines[@]}"; do
    (cd "$work/release" && GNUPGHOME=$auditor bash -c "$line") >"$work/row.log" 2>&1 ||
        { cat "$work/row.log" >&2; fail "doc/install.md's line fails on the signed release: $line"; }
done
deb=chipid_${version}_amd64.deb
change_byte "$work/release/$deb" 100
refused "a file changed" sha256sum "$deb: FAILED" "FILE: FAILED"
change_byte "$work/release/$deb" 100
cp "$work/release/SHA256SUMS" "$work/SHA256SUMS"
echo "$(sha256sum <"$work/release/$deb" | cut -c1-64)  extra.deb" >>"$work/release/SHA256SUMS"
refused "a line of \`SHA256SUMS\` changed, added or taken out" gpg "BAD signature" "BAD signature"
cp "$work/SHA256SUMS" "$work/release/SHA256SUMS"
cp "$work/release/SHA256SUMS.asc" "$work/SHA256SUMS.asc"
echo junk >"$work/release/SHA256SUMS.asc"
refused "\`SHA256SUMS.asc\` changed or replaced" gpg "no valid OpenPGP data found" "no valid OpenPGP data found"
cp "$work/SHA256SUMS.asc" "$work/release/SHA256SUMS.asc"
echo notes >"$work/release/notes.txt"
refused "a file the release did not make" find "not in SHA256SUMS: notes.txt" "not in SHA256SUMS: FILE"
refused "a file the release did not make" in-toto "'DISALLOW *' matched the following artifacts: ['notes.txt']" \
    "'DISALLOW *' matched the following artifacts: ['FILE']"
rm "$work/release/notes.txt"
mv "$work/release/$deb" "$work/release/chipid_${version}_amd64(1).deb"
refused "a file saved under another name" find "not in SHA256SUMS: chipid_${version}_amd64(1).deb" \
    "not in SHA256SUMS: NAME"
mv "$work/release/chipid_${version}_amd64(1).deb" "$work/release/$deb"
link=provenance/chipid-$version.html.$key_prefix.link
cp "$work/release/$link" "$work/link"
python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[1], "w"), indent=2)' "$work/release/$link"
! cmp -s "$work/link" "$work/release/$link" || fail "re-indenting $link changed none of its bytes"
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify refuses a link whose signed content is the same"; }
refused "a link's bytes changed around the same content (its indentation)" sha256sum "$link: FAILED" \
    "provenance/LINK: FAILED"
cp "$work/link" "$work/release/$link"
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails once the faults are undone"; }
echo "release: doc/install.md's table, row by row: each fault refused by the lines it names, in its words"

# The .buildinfo of each .deb: signed, and naming the .deb's checksum.
for deb in "$signed"/*.deb; do
    buildinfo=${deb%.deb}.buildinfo
    [[ -f $buildinfo ]] || fail "$(basename "$deb") has no .buildinfo"
    gpg --batch --verify "$buildinfo" 2>/dev/null || fail "$(basename "$buildinfo") is not signed with the release's key"
    grep -q "^ $(sha256sum <"$deb" | cut -c1-64) [0-9]* $(basename "$deb")$" "$buildinfo" ||
        fail "$(basename "$buildinfo") does not name $(basename "$deb")'s checksum"
done
echo "release: each .deb's .buildinfo is signed and names its checksum"
