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
audit() { (cd "$work/release" && GNUPGHOME=$auditor bash -c "$verify_line") >"$work/verify.log" 2>&1; }
audit || { cat "$work/verify.log" >&2; fail "in-toto-verify fails on the signed release"; }
! grep -i "warning" "$work/verify.log" || fail "in-toto-verify warns on the signed release"
echo "release: in-toto-verify, as doc/install.md runs it, takes the signed release with no warning"

# A file that the release did not make: of a name that in-toto leaves out
# of its records, or in provenance/, each refused by the inspection, which
# in-toto reports as its command's return value (not what it printed).
for stranger in install.link.sh x.link.exe setup.exe~ run.pyc .git/config provenance/notes.txt \
    "provenance/chipid-$version.html.link"; do
    mkdir -p "$(dirname "$work/release/$stranger")"
    echo stranger >"$work/release/$stranger"
    audit && fail "in-toto-verify takes a release folder that holds $stranger"
    grep -q "BadReturnValueError: Got non-zero return value '1'" "$work/verify.log" ||
        { cat "$work/verify.log" >&2; fail "$stranger is refused, but not by the inspection"; }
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
echo "release: in-toto-verify refuses a changed byte in a package and in a link"

# The .buildinfo of each .deb: signed, and naming the .deb's checksum.
for deb in "$signed"/*.deb; do
    buildinfo=${deb%.deb}.buildinfo
    [[ -f $buildinfo ]] || fail "$(basename "$deb") has no .buildinfo"
    gpg --batch --verify "$buildinfo" 2>/dev/null || fail "$(basename "$buildinfo") is not signed with the release's key"
    grep -q "^ $(sha256sum <"$deb" | cut -c1-64) [0-9]* $(basename "$deb")$" "$buildinfo" ||
        fail "$(basename "$buildinfo") does not name $(basename "$deb")'s checksum"
done
echo "release: each .deb's .buildinfo is signed and names its checksum"
