#!/usr/bin/env bash
# Signs a release that tools/release.sh made, with the secret key KEYID
# of gpg: each RPM in place, with rpmsign, for rpm -K, dnf and zypper to
# check, and its copy in the RPM repository the same; the update channels
# (tools/repositories.sh: apt's InRelease, each RPM tree's repomd.xml.asc
# over metadata made anew, and the public key beside them); then
# SHA256SUMS anew, over every file; then SHA256SUMS.asc, gpg's detached
# signature of it, which covers every file, with the public key beside it,
# chipid-archive-keyring.asc. Each .deb's .buildinfo is
# signed inline; each file's provenance (provenance/FILE.link) is signed,
# with a record of this signing and the layout that in-toto-verify checks
# them by (doc/install.md).
#   bash tools/sign-release.sh [--new-key NEWKEY] [--authenticode CERT KEY --timestamp URL] KEYID RELEASEDIR
# With a code-signing certificate CERT and its KEY (PEM), each Windows
# chipid.exe and each MSI is signed too (Authenticode), timestamped by the
# RFC 3161 time-stamping authority at URL, so that the signatures still
# verify once the certificate has expired: chipid.exe in its zip, which is
# updated in place, and in its MSI, which is built again from that zip
# (tools/msi.sh), then signed itself. Without, they stay unsigned. Each
# container image is signed with KEYID, for podman's signedBy policy.
# An RPM carried from an earlier release that another key signed is signed
# anew with KEYID, so that every package verifies with the key published.
# NEWKEY, a public key here, is published beside KEYID's in every key file:
# the release that starts a key rotation (doc/releasing.md).
# Signing changes an RPM's bytes but not its header and payload, so a
# rebuild of the release is compared with a signed one by rpm's digest of
# those: rpm -qp --qf '%{SHA256HEADER}\n' FILE.rpm (doc/releasing.md).
#
# It signs only what the release made: a file in RELEASEDIR that no part of
# it made (no product of its provenance) is refused by name, before
# anything is signed. It signs a copy beside RELEASEDIR, checks it, and
# only then puts it in RELEASEDIR's place: interrupted (SIGINT, SIGTERM:
# status 130, 143), failed or out of room, it leaves RELEASEDIR as it was,
# and no copy or temporary folder behind, and can be run again.
set -euo pipefail
export LC_ALL=C
# Once the copy is being signed, a failure leaves the release as it was,
# and says so.
final=""
fail() {
    echo "sign-release: $*${final:+ ($final is as it was)}" >&2
    exit 1
}
usage() {
    echo "usage: bash tools/sign-release.sh [--new-key NEWKEY] [--authenticode CERT KEY --timestamp URL]" \
        "KEYID RELEASEDIR" >&2
    exit 2
}
published=()
authenticode=()
timestamp=""
while [[ ${1:-} == --* ]]; do
    case $1 in
        --new-key)
            (($# >= 2)) || usage
            published+=("$2")
            shift 2
            ;;
        --authenticode)
            (($# >= 3)) || usage
            authenticode=("$2" "$3")
            shift 3
            ;;
        --timestamp)
            (($# >= 2)) || usage
            timestamp=$2
            shift 2
            ;;
        *) usage ;;
    esac
done
(($# == 2)) || usage
# A signature without a timestamp stops verifying the day its certificate
# expires; with one, Windows takes it for as long as the authority's holds.
((${#authenticode[@]} == 0)) || [[ -n $timestamp ]] ||
    fail "--authenticode needs --timestamp URL, an RFC 3161 time-stamping authority (the certificate's issuer names one)"
[[ -z $timestamp ]] || ((${#authenticode[@]})) || fail "--timestamp goes with --authenticode CERT KEY"
key=$1
release=$(realpath -m -- "$2")
tree=$(cd "$(dirname "$0")/.." && pwd)
published=("$key" "${published[@]}")
command -v gpg >/dev/null || fail "gpg is missing: apt-get install gnupg"
gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 ||
    fail "no secret key $key to sign with: gpg --list-secret-keys shows those there are"
((${#published[@]} == 1)) || gpg --batch --list-keys -- "${published[1]}" >/dev/null 2>&1 ||
    fail "no public key ${published[1]} to publish: gpg --import it first"
[[ -f $release/SHA256SUMS ]] || fail "$release holds no SHA256SUMS: give a folder tools/release.sh made"
[[ ! -e $release/SHA256SUMS.asc ]] || fail "$release is signed already"
(cd "$release" && sha256sum --check --quiet SHA256SUMS) || fail "$release does not match its SHA256SUMS"
[[ -d $release/provenance ]] || fail "$release holds no provenance/: give a folder tools/release.sh made"
command -v in-toto-record >/dev/null || fail "in-toto-record is missing: apt-get install in-toto"
# The key signs now: an expired or revoked one is refused here, in gpg's
# own words, not halfway.
read -r validity expires < <(gpg --batch --with-colons --list-secret-keys -- "$key" 2>/dev/null |
    awk -F: '$1 == "sec" { print $2, ($7 == "" ? 0 : $7); exit }')
case $validity in
    e) fail "$key expired on $(date -u -d "@$expires" +%F): extend it (gpg --quick-set-expire) or sign with another" ;;
    r) fail "$key is revoked: sign with another" ;;
esac
log=$(printf 'chipid\n' | gpg --batch --local-user "$key" --detach-sign --output /dev/null 2>&1) ||
    fail "gpg cannot sign with $key: $(grep -v '^gpg: using ' <<<"$log" | tr '\n' ' ')"
# Only what the release made is signed into it: a file added by hand (notes,
# an RPM in a repository) would be listed in SHA256SUMS, signed with the key
# and, for an RPM, published in the repository's index.
strays=$(/usr/bin/python3 "$tree/tools/provenance.py" strays "$release") ||
    fail "cannot read the provenance in $release/provenance"
[[ -z $strays ]] || fail "$release holds what the release did not make, which it will not sign into it:" \
    "remove each (or sign a fresh copy of what tools/release.sh made):"$'\n'"$strays"

# The copy that is signed, beside the release on its file system, so that
# it takes the release's place by a rename; and a scratch folder. Neither
# outlives the command.
parent=$(dirname "$release")
size=$(du -sb -- "$release" | cut -f1)
room=$(df -B1 --output=avail -- "$parent" | tail -n 1)
needed=$((size + size / 10 + (64 << 20)))
((room >= needed)) || fail "signing works on a copy of $release beside it: $parent needs $((needed >> 20)) MiB free," \
    "and has $((room >> 20)) MiB"
staging=""
scratch=""
cleanup() { rm -rf -- ${staging:+"$staging"} ${scratch:+"$scratch"}; }
child=""
interrupted() {
    trap '' INT TERM
    if [[ -n $child ]]; then
        kill -TERM -- "-$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    cleanup
    echo "sign-release: interrupted: $final is as it was" >&2
    exit "$1"
}
final=$release
trap cleanup EXIT
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
staging=$(mktemp -d -- "$parent/.$(basename "$release").signing.XXXXXX")
scratch=$(mktemp -d)
chmod --reference="$release" -- "$staging"
release=$staging

# Copies the release and signs the copy, $release; run in the background,
# in a process group of its own, which an interruption stops whole.
sign_the_copy() {
    cp -a -- "$final/." "$release/" || fail "cannot copy $final to sign the copy"

    # The signing is a step of the provenance too: in-toto records every file
    # before and after it, so that a file that signing changes (an RPM, an MSI)
    # is tied to the one the release made.
    key_fingerprint=$(gpg --batch --with-colons --list-secret-keys -- "$key" | awk -F: '$1 == "fpr" { print tolower($10); exit }')
    unrecorded=(--exclude 'provenance/*' 'SHA256SUMS*' '.sign.*')
    log=$(cd "$release" && in-toto-record start --step-name sign --gpg "$key_fingerprint" --materials . \
        "${unrecorded[@]}" 2>&1) || fail "in-toto-record cannot start the signing step with $key: $log"

    shopt -s nullglob
    # authenticode FILE: FILE signed in place with the code-signing
    # certificate, timestamped.
    source "$tree/tools/msi.sh"
    authenticode() {
        local log
        log=$(osslsigncode sign -certs "${authenticode[0]}" -key "${authenticode[1]}" -h sha256 -n chipid \
            -i "$(sed -n 's/^Homepage: //p' "$tree/debian/control")" -ts "$timestamp" -in "$1" -out "$1.signed" 2>&1) ||
            fail "osslsigncode cannot sign $(basename "$1"): $log"
        mv "$1.signed" "$1"
    }
    for msi in "$release"/*.msi; do
        ((${#authenticode[@]})) || break
        [[ -n $(compgen -G "${msi%-*}-windows-*.zip") ]] ||
            fail "$(basename "$msi") has no zip of its files beside it, from which to sign its chipid.exe"
    done
    # Each Windows zip's chipid.exe, then the MSI of the same files. The zip
    # keeps its order, times and flags: its chipid.exe is replaced in place, at
    # the time it had. The MSI is built from the zip's files as the release
    # built it, at the time its summary gives.
    for zip in "$release"/chipid-*-windows-*.zip; do
        ((${#authenticode[@]})) || break
        for tool in osslsigncode:osslsigncode zip:zip unzip:unzip msiinfo:msitools msiextract:msitools \
            wixl:wixl faketime:faketime; do
            command -v "${tool%:*}" >/dev/null || fail "${tool%:*} is missing: apt-get install ${tool#*:}"
        done
        processor=${zip##*-windows-}
        processor=${processor%.zip}
        name=$(basename "$zip" .zip)
        folder=$(mktemp -d -p "$scratch")
        (cd "$folder" && TZ=UTC unzip -q "$zip") || fail "unzip cannot read $(basename "$zip")"
        exe=$folder/$name/chipid.exe
        [[ -f $exe ]] || fail "$(basename "$zip") holds no $name/chipid.exe"
        cp -p "$exe" "$folder/unsigned.exe"
        authenticode "$exe"
        touch -r "$folder/unsigned.exe" "$exe"
        (cd "$folder" && TZ=UTC zip -X -D -q -9 "$zip" "$name/chipid.exe") || fail "zip cannot update $(basename "$zip")"
        msi=${zip%-windows-*}-$processor.msi
        if [[ -f $msi ]]; then
            msi_version=${name#chipid-}
            msi_version=${msi_version%-windows-*}
            epoch=$(TZ=UTC date -d "$(msiinfo suminfo "$msi" | sed -n 's/^Created: //p')" +%s)
            find "$folder/$name" -exec touch -h -d "@$epoch" {} +
            chmod -R u=rwX,go=rX "$folder/$name"
            log=$(cd "$folder" && source=$tree SOURCE_DATE_EPOCH=$epoch build_msi "$name" "$msi_version" "$msi" 2>&1) ||
                fail "cannot build $(basename "$msi") again with the signed chipid.exe: $log"
            mkdir "$folder/extracted"
            (cd "$folder/extracted" && msiextract "$msi" >/dev/null) || fail "msiextract cannot read $(basename "$msi")"
            diff -r "$folder/$name" "$folder/extracted/chipid" >&2 ||
                fail "$(basename "$msi") built again does not hold the files of $(basename "$zip")"
            authenticode "$msi"
        fi
        rm -rf "$folder"
    done
    # Each container image archive: a signature by KEY of its index and of each
    # image's manifest, as containers' lookaside store holds them
    # (sigstore/chipid@sha256=DIGEST/signature-1, published beside apt/ and
    # rpm/), for the name BASE_URL's host/chipid (doc/install.md).
    for image in "$release"/chipid-*-oci.tar; do
        command -v skopeo >/dev/null || fail "skopeo is missing: apt-get install skopeo"
        host=$(sed -n 's|^URIs: [a-z]*://\([^/]*\)/.*|\1|p' "$release/apt/chipid.sources")
        [[ -n $host ]] || fail "$release/apt/chipid.sources names no host, which the image's signatures name"
        name=$(basename "$image" -oci.tar)
        layout=$(mktemp -d -p "$scratch")
        tar -xf "$image" -C "$layout"
        for digest in $(python3 -c 'import json, sys
top = json.load(open(sys.argv[1] + "/index.json"))["manifests"][0]["digest"]
print(top)
for entry in json.load(open(sys.argv[1] + "/blobs/" + top.replace(":", "/")))["manifests"]:
    print(entry["digest"])' "$layout"); do
            signature=$release/sigstore/chipid@${digest/:/=}/signature-1
            mkdir -p "$(dirname "$signature")"
            log=$(skopeo standalone-sign "$layout/blobs/${digest/://}" "$host/chipid:${name#chipid-}" "$key" \
                --output "$signature" 2>&1) || { rm -rf "$layout"; fail "skopeo cannot sign $(basename "$image"): $log"; }
        done
        rm -rf "$layout"
    done
    rpms=("$release"/*.rpm)
    # Those carried from earlier releases, signed then, by another key.
    key_ids=$(gpg --batch --with-colons --list-secret-keys -- "$key" | awk -F: '$1 == "fpr" { print tolower(substr($10, 25)) }')
    for rpm in "$release"/rpm/*/*.rpm; do
        [[ ! -e $release/$(basename "$rpm") ]] || continue
        signer=$(rpm -qp --qf '%|DSAHEADER?{%{DSAHEADER:pgpsig}}:{%{RSAHEADER:pgpsig}}|' "$rpm" 2>/dev/null) || true
        grep -qxF -- "${signer##*Key ID }" <<<"$key_ids" || rpms+=("$rpm")
    done
    if ((${#rpms[@]})); then
        command -v rpmsign >/dev/null || fail "rpmsign is missing: apt-get install rpm"
        # Debian's rpm calls gpg2, which Debian 12 no longer has.
        log=$(rpmsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" --addsign "${rpms[@]}" \
            2>&1 </dev/null) || fail "rpmsign cannot sign the RPMs with $key: $log"
        # The repository's copy of each of this release's is the same signed file.
        for rpm in "$release"/*.rpm; do
            for copy in "$release"/rpm/*/"$(basename "$rpm")"; do
                cp "$rpm" "$copy"
            done
        done
    fi
    if [[ -d $release/apt ]]; then
        command -v createrepo_c >/dev/null || fail "createrepo_c is missing: apt-get install createrepo-c"
        source "$tree/tools/repositories.sh"
        sign_repositories "$release" "${published[@]}" || fail "cannot sign the update channels with $key"
    fi
    # The source package's .dsc and each .deb's .buildinfo, signed inline, as
    # debsign signs them: dpkg-source checks the .dsc's signature when it
    # unpacks it.
    for file in "$release"/*.dsc "$release"/*.buildinfo; do
        gpg --batch --yes --local-user "$key" --clearsign --output "$file.signed" "$file" ||
            fail "gpg cannot sign $(basename "$file") with $key"
        mv "$file.signed" "$file"
    done
    # The bills of materials of the files signed in place name their new
    # checksums.
    for sbom in "$release"/*.rpm.cdx.json "$release"/*.msi.cdx.json "$release"/*.zip.cdx.json \
        "$release"/*.dsc.cdx.json; do
        command -v node >/dev/null || fail "node is missing: apt-get install nodejs"
        node "$tree/tools/sbom/sbom.cjs" rehash "$sbom" "${sbom%.cdx.json}" ||
            fail "cannot give $(basename "$sbom") its file's new checksum"
    done
    # The public key of every signature, beside SHA256SUMS, for a download
    # folder, which holds no apt/ (doc/install.md); apt/ and rpm/ hold the same.
    gpg --batch --armor --export -- "${published[@]}" >"$release/chipid-archive-keyring.asc" ||
        fail "gpg cannot export $key"
    # The provenance: the signing step's record, each file's link signed, and
    # the layout that in-toto-verify checks them by, signed too.
    log=$(cd "$release" && in-toto-record stop --step-name sign --gpg "$key_fingerprint" --products . "${unrecorded[@]}" \
        2>&1 && mv sign.*.link provenance/) || fail "in-toto-record cannot end the signing step with $key: $log"
    for link in "$release"/provenance/*.link; do
        [[ $link != */sign.*.link ]] || continue
        in-toto-sign --file "$link" --gpg "$key_fingerprint" --output "${link%.link}.${key_fingerprint:0:8}.link" \
            --quiet || fail "in-toto-sign cannot sign $(basename "$link") with $key"
        rm "$link"
    done
    /usr/bin/python3 "$tree/tools/provenance.py" layout "$release" "$key_fingerprint" &&
        in-toto-sign --file "$release/provenance/chipid.layout" --gpg "$key_fingerprint" --quiet ||
        fail "cannot write and sign the provenance's layout with $key"
    # Every file but SHA256SUMS, listed before the new list is written.
    sums=$(cd "$release" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs -d '\n' sha256sum --)
    printf '%s\n' "$sums" >"$release/SHA256SUMS"
    gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$release/SHA256SUMS.asc" \
        "$release/SHA256SUMS" || fail "gpg cannot sign SHA256SUMS with $key"
}
set -m
sign_the_copy &
child=$!
status=0
wait "$child" || status=$?
child=""
((status == 0)) || exit "$status"

# The signed copy, checked whole, takes the release's place in one rename
# that swaps the two (renameat2); the unsigned release, now in the copy's
# place, goes with the copy. Where the file system cannot swap, two renames
# do it, and an interruption between them is no longer taken.
(cd "$release" && sha256sum --check --quiet SHA256SUMS) || fail "the signed copy does not match its SHA256SUMS"
gpg --batch --verify "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>/dev/null ||
    fail "the signed copy's SHA256SUMS.asc does not verify"
trap '' INT TERM
/usr/bin/python3 - "$release" "$final" <<'PYTHON' || fail "cannot put the signed copy in the place of $final"
import ctypes, os, sys
staging, final = (os.fsencode(path) for path in sys.argv[1:])
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(-100, staging, -100, final, 2) != 0:  # AT_FDCWD, RENAME_EXCHANGE
    os.rename(final, final + b".unsigned")
    os.rename(staging, final)
    os.rename(final + b".unsigned", staging)
PYTHON
signed=$final
final=""
echo "sign-release: $signed signed with $key"
