#!/usr/bin/env bash
# The release check of the bills of materials: beside every file that
# holds chipid, FILE.cdx.json, valid CycloneDX 1.6 by the official schema,
# naming that file's checksum, the version, the commit and the release
# date, and each package linked in, at the version installed here, with
# its licence and package URL; in the signed release too, where signing
# changed the RPMs and MSIs. A bill with a required field missing, or a
# wrong checksum, fails.
part=sbom
source "$(dirname "$0")/common.sh"

node_path=$(bash "$source/tests/page/npm.sh" "$build/sbom-npm" "$source/tools/sbom")
validate() { NODE_PATH=$node_path node "$source/tools/sbom/sbom.cjs" validate "$@"; }
commit=$(git -C "$source" rev-parse HEAD)

# check_bill BILL FILE PATTERN...: BILL describes FILE, and names a
# package matching each extended regular expression PATTERN (none: no
# package at all).
check_bill() {
    local bill=$1 file=$2
    shift 2
    python3 - "$bill" "$file" "$version" "$commit" "$SOURCE_DATE_EPOCH" "$@" <<'PYTHON'
import datetime, hashlib, json, re, subprocess, sys
bill, file, version, commit, epoch, *patterns = sys.argv[1:]
bom = json.load(open(bill))
def check(condition, what):
    if not condition:
        sys.exit(f"{bill}: {what}")
check(bom["bomFormat"] == "CycloneDX" and bom["specVersion"] == "1.6", "not CycloneDX 1.6")
check(re.fullmatch(r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                   bom["serialNumber"]), "serial number " + bom["serialNumber"])
when = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
check(bom["metadata"]["timestamp"].startswith(when), "dated " + bom["metadata"]["timestamp"])
top = bom["metadata"]["component"]
check(top["name"] == file.rsplit("/", 1)[-1] and top["version"] == version, "names " + top["name"])
sha256 = hashlib.sha256(open(file, "rb").read()).hexdigest()
check(top["hashes"] == [{"alg": "SHA-256", "content": sha256}], "a checksum other than the file's")
check({"name": "chipid:commit", "value": commit} in top["properties"], "another commit")
components = bom.get("components", [])
for component in components:
    name, arch = component["name"], re.search(r"arch=([^&]*)", component["purl"]).group(1)
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", f"{name}:{arch}"],
                               capture_output=True, text=True).stdout
    check(component["version"] == installed, f"{name} at {component['version']}, here {installed}")
    check(component["purl"].startswith("pkg:deb/debian/"), f"{name}: package URL {component['purl']}")
    check(len(component.get("licenses", [])) == 1, f"{name}: no licence")
    check(any(p["name"] == "debian:source" for p in component["properties"]), f"{name}: no source package")
for pattern in patterns:
    check(any(re.search(pattern, c["name"]) for c in components), f"no package matching {pattern}")
check(patterns or not components, "packages in a file that links none")
tools = bom["metadata"]["tools"]["components"]
check(patterns == [] or any(tool["purl"].startswith("pkg:deb/debian/") for tool in tools), "no compiler")
check(any(tool["name"] == "@cyclonedx/cyclonedx-library" for tool in tools), "not by the CycloneDX library")
PYTHON
}

# What each kind of file links in, by this check's own reckoning.
linux=('^libc6' '^libstdc\+\+' '^libgcc')
windows=('^mingw-w64-.*-dev$' '^g\+\+-mingw-w64-')
page=('^wasi-libc$' '^libc\+\+-')
bills=0
for release in "$out" "$signed"; do
    for file in "$release"/*; do
        case $file in
            */NEWS.md | */SHA256SUMS* | *.buildinfo | *.cdx.json | */apt | */rpm | */provenance | */sigstore) continue ;;
            *.src.rpm | *.dsc | *.tar.xz) patterns=() ;;
            *.deb | *.rpm | *.tar.gz | *-oci.tar) patterns=("${linux[@]}") ;;
            *.zip | *.msi) patterns=("${windows[@]}") ;;
            *.html) patterns=("${page[@]}") ;;
            *) fail "no bill of materials is expected of $(basename "$file"): add it to this check" ;;
        esac
        [[ -f $file.cdx.json ]] || fail "$(basename "$file") has no bill of materials"
        validate "$file.cdx.json" || fail "$(basename "$file").cdx.json is not valid CycloneDX 1.6"
        check_bill "$file.cdx.json" "$file" "${patterns[@]}" || fail "$(basename "$file").cdx.json is wrong"
        bills=$((bills + 1))
    done
    for bill in "$release"/*.cdx.json; do
        [[ -f ${bill%.cdx.json} ]] || fail "$(basename "$bill") describes no file of the release"
    done
done
# The image holds one C library per Linux target.
linux_targets=0
for target in "${targets[@]}"; do
    [[ $(target_field "$target" SYSTEM) != Linux ]] || linux_targets=$((linux_targets + 1))
done
libcs=$(python3 -c 'import json, sys
print(sum(c["name"].startswith("libc6-dev") for c in json.load(open(sys.argv[1]))["components"]))' \
    "$out/chipid-$version-oci.tar.cdx.json")
((libcs == linux_targets)) || fail "the image's bill names $libcs C libraries for $linux_targets Linux targets"
echo "release: $bills bills of materials, valid, each naming its file, the commit and what it links"

# Broken bills fail: a required field taken out, a checksum changed.
bill=$out/chipid-$version.html.cdx.json
python3 -c 'import json, sys
bom = json.load(open(sys.argv[1])); del bom["bomFormat"]; json.dump(bom, open(sys.argv[2], "w"))' \
    "$bill" "$work/no-format.cdx.json"
validate "$work/no-format.cdx.json" 2>/dev/null && fail "a bill without bomFormat passes the schema"
python3 -c 'import json, sys
bom = json.load(open(sys.argv[1])); hashes = bom["metadata"]["component"]["hashes"]
hashes[0]["content"] = format(int(hashes[0]["content"], 16) ^ 1, "064x"); json.dump(bom, open(sys.argv[2], "w"))' \
    "$bill" "$work/wrong.cdx.json"
validate "$work/wrong.cdx.json" || fail "a changed checksum breaks the schema, not only the check"
check_bill "$work/wrong.cdx.json" "$out/chipid-$version.html" "${page[@]}" 2>/dev/null &&
    fail "a bill with another checksum passes"
echo "release: a bill without bomFormat, or with another checksum, fails"

# The auditor's line, as doc/install.md writes it, on the signed release.
line=$(readme_command "python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[\"metadata\"][\"component\"][\"hashes\"][0][\"content\"], sys.argv[1][:-9])' chipid-VERSION-linux-x86_64.tar.gz.cdx.json | sha256sum --check")
(cd "$signed" && bash -c "$line") >"$work/auditor.log" 2>&1 ||
    { cat "$work/auditor.log" >&2; fail "doc/install.md's line that checks a bill fails"; }
echo "release: doc/install.md's line checks a bill against its file"
