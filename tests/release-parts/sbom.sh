#!/usr/bin/env bash
# The release check of the bills of materials: beside every file that
# holds chipid, FILE.cdx.json, valid CycloneDX 1.6 by the official schema,
# naming that file's checksum, the version, the commit and the release
# date, and each package that its chipid holds or loads, at the version
# installed here, with its licence and package URL, and why: each file
# of it that the link read (no shared object, which a binary holds nothing
# of), each header of it that chipid's compile read (the C++ library's,
# whose templates chipid holds), each library of it that chipid loads. A
# .deb's chipid loads what readelf -d names, from the runtime packages of
# its architecture; a static one loads nothing and holds the C, C++ and
# GCC libraries. Each licence is the one that the package's copyright file
# states: every licence it gives, where the file is machine-readable
# (DEP-5), the hand-kept one found in its text where it is not. In the
# signed release too, where signing changed the RPMs, MSIs, zips and the
# .dsc. A bill with a required field missing, or a wrong checksum, fails;
# so does the auditor's check of doc/install.md on a renamed file or an
# edited bill.
part=sbom
source "$(dirname "$0")/common.sh"

node_path=$(npm_packages sbom-npm "$source/tools/sbom")
validate() { NODE_PATH=$node_path node "$source/tools/sbom/sbom.cjs" validate "$@"; }
commit=$(git -C "$source" rev-parse HEAD)

# needed_libraries FILE: the shared libraries that the chipid in a .deb
# needs, by readelf -d.
needed_libraries() {
    local unpacked=$work/needed/$(basename "$1")
    mkdir -p "$unpacked"
    dpkg-deb -x "$1" "$unpacked"
    LC_ALL=C readelf -d "$unpacked/usr/bin/chipid" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' '
}

# check_bill BILL FILE KIND: BILL describes FILE, whose chipid is of KIND:
# source (none), static (a static Linux binary), dynamic:ARCH:SONAME...
# (a .deb's, of Debian architecture ARCH, needing each SONAME), windows or
# page.
check_bill() {
    python3 - "$@" "$version" "$commit" "$SOURCE_DATE_EPOCH" <<'PYTHON'
import datetime, hashlib, json, os, re, subprocess, sys
bill, file, kind, version, commit, epoch = sys.argv[1:]
bom = json.load(open(bill))
def check(condition, what):
    if not condition:
        sys.exit(f"{bill}: {what}")
def dpkg(*args):
    return subprocess.run(["dpkg-query", *args], capture_output=True, text=True).stdout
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
linked, loaded, compiled = {}, {}, {}
# Who installed each file the bill names, from one question to dpkg: it
# knows a file by the path it installed, which a link or /lib for /usr/lib
# may stand for.
paths = {p["value"] for c in components for p in c["properties"] if p["name"] in ("chipid:linked", "chipid:compiled")}
spellings = {path: {path, os.path.realpath(path), re.sub("^/usr/", "/", os.path.realpath(path))} for path in paths}
owners = {}
if paths:
    for line in dpkg("-S", *sorted(set().union(*spellings.values()))).splitlines():
        if ": " in line and not line.startswith("diversion by"):
            for owner in line.split(": ", 1)[0].split(", "):
                owners.setdefault(line.split(": ", 1)[1], set()).add(owner)
# The licences of a copyright file that is machine-readable, as it writes
# them; None for free text.
def dep5(name):
    try:
        text = open(f"/usr/share/doc/{name}/copyright", encoding="utf-8").read()
    except OSError:
        return None
    paragraphs = re.split(r"\n[ \t]*\n", text)
    if not re.search(r"^Format:\s*https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/?\s*$",
                     paragraphs[0], re.M):
        return None
    return {m.group(1).strip() for p in paragraphs if re.search(r"^Files:", p, re.M)
            for m in [re.search(r"^License:[ \t]*(\S.*)$", p, re.M)] if m}
# What a copyright file's text must say for each licence that the hand-kept
# table gives a package whose file is free text.
evidence_of = {
    "LGPL-2.1-or-later": ["GNU Lesser General Public License", "version 2.1", "any later version"],
    "GPL-3.0-or-later": ["GNU General Public License", "version 3", "any later version"],
    "GCC-exception-3.1": ["GCC Runtime Library Exception", "version 3.1"],
}
# Two packages' licences, as their copyright files give them.
stated = {
    "wasi-libc": "Apache-2.0 AND BSD-2-Clause AND BSD-3-Clause AND CC0-1.0 AND ISC AND LicenseRef-permissive"
                 " AND LicenseRef-public-domain AND MIT",
    "mingw-w64-x86-64-dev": "(LicenseRef-BSD-2-clause-NetBSD AND ISC) AND BSD-3-Clause AND GPL-2.0-or-later AND"
                            " GPL-3.0-or-later AND LGPL-2.0-or-later AND LGPL-2.1-or-later AND"
                            " LicenseRef-BSD-3-clause-Lockless AND LicenseRef-BSD-3-clause-MinGW-w64 AND"
                            " LicenseRef-Cygwin AND LicenseRef-David-Gay AND LicenseRef-Keith-Marshall AND"
                            " LicenseRef-Lucent AND LicenseRef-Permissive-Sun AND LicenseRef-public-domain AND"
                            " LicenseRef-public-domain-Vizzini AND MIT AND ZPL-2.1",
}
for component in components:
    name, arch = component["name"], re.search(r"arch=([^&]*)", component["purl"]).group(1)
    package = name if arch == "all" else f"{name}:{arch}"
    installed = dpkg("-W", "-f=${Version}", package)
    check(component["version"] == installed, f"{name} at {component['version']}, here {installed}")
    check(component["purl"].startswith("pkg:deb/debian/"), f"{name}: package URL {component['purl']}")
    check(len(component.get("licenses", [])) == 1, f"{name}: no licence")
    expression = component["licenses"][0]["expression"]
    written = dep5(name)
    if name in stated:
        check(expression == stated[name], f"{name}: licence {expression}, where its copyright file states {stated[name]}")
    if written is not None:
        # Every licence of the file (one written in two cases is one), each
        # one term of the expression.
        terms = re.split(r" AND (?![^(]*\))", expression)
        check(len(terms) == len({w.lower() for w in written}),
              f"{name}: licence {expression} for the licences of its copyright file, {sorted(written)}")
    else:
        text = " ".join(open(f"/usr/share/doc/{name}/copyright", encoding="utf-8", errors="replace").read().split()).lower()
        for licence in re.findall(r"[A-Za-z0-9.+-]+", expression.replace(" WITH ", " ").replace(" AND ", " ").replace(" OR ", " ")):
            check(licence in evidence_of, f"{name}: {licence}, from tools/sbom/licences, is not one this check can find")
            missing = [phrase for phrase in evidence_of[licence] if phrase.lower() not in text]
            check(not missing, f"{name}: its copyright file does not say {licence} ({missing}), which tools/sbom/licences gives it")
    properties = component["properties"]
    check(any(p["name"] == "debian:source" for p in properties), f"{name}: no source package")
    evidence = [p for p in properties if p["name"] in ("chipid:linked", "chipid:compiled", "chipid:loaded")]
    check(evidence, f"{name}: no file linked, header compiled or library loaded says why it is there")
    for p in evidence:
        if p["name"] == "chipid:loaded":
            loaded[p["value"]] = package
            continue
        path = p["value"]
        (linked if p["name"] == "chipid:linked" else compiled)[os.path.basename(path)] = package
        found = set().union(*(owners.get(known, set()) for known in spellings[path]))
        # dpkg names a package with its architecture only where several
        # architectures of it may be installed at once.
        check(package in found or name in found, f"{name}: {path} is not its file but {found}")
        if p["name"] == "chipid:linked":
            header = subprocess.run(["readelf", "-h", path], capture_output=True, text=True).stdout
            check(not re.search(r"Type:\s*DYN", header), f"{name}: {path} is a shared object, which chipid holds nothing of")

tools = bom["metadata"]["tools"]["components"]
check(any(tool["name"] == "@cyclonedx/cyclonedx-library" for tool in tools), "not by the CycloneDX library")
how, _, detail = kind.partition(":")
if how == "source":
    check(not components, "packages in a file that links none")
    sys.exit(0)
check(any(tool["purl"].startswith("pkg:deb/debian/") for tool in tools), "no compiler")
def holds(*names):
    for name in names:
        check(name in linked, f"does not name {name}, which chipid's link reads: {sorted(linked)}")
# The C++ library's headers, whose templates (std::string's) chipid holds.
check("string" in compiled, f"names no header of the C++ library that chipid's compile read: {sorted(compiled)}")
if how == "dynamic":
    arch, *sonames = detail.split(":")
    check(sonames, "a .deb's chipid that needs no library")
    check(sorted(loaded) == sorted(sonames), f"loads {sorted(loaded)}, where readelf -d names {sorted(sonames)}")
    for soname in sonames:
        holders = {line.split(": ", 1)[0] for line in dpkg("-S", "*/" + soname).splitlines()}
        check(loaded[soname] in holders and loaded[soname].endswith(":" + arch),
              f"{soname} is loaded from {loaded[soname]}, not from its {arch} package: {sorted(holders)}")
    holds("crt1.o" if "crt1.o" in linked else "Scrt1.o", "libc_nonshared.a")
elif how == "static":
    check(not loaded, f"a static chipid that loads {sorted(loaded)}")
    holds("libc.a", "libstdc++.a", "libgcc.a")
elif how == "windows":
    check(not loaded, f"a Windows chipid that loads {sorted(loaded)}")
    holds("libstdc++.a", "libpthread.a", "libkernel32.a")
    mingw = [c for c in components if re.fullmatch(r"mingw-w64-.*-dev", c["name"])]
    check(mingw and all("MIT" in c["licenses"][0]["expression"] for c in mingw),
          "mingw-w64's winpthreads, in chipid.exe, without its MIT licence")
elif how == "page":
    check(not loaded, f"a WebAssembly chipid that loads {sorted(loaded)}")
    holds("libc.a", "libc++.a")
PYTHON
}

# The kind of chipid each file of the release holds, as its part declares
# it (tools/release.sh --files); - for a file with no bill.
declare -A kinds=()
while read -r name kind; do
    kinds[$name]=$kind
done < <(bash "$source/tools/release.sh" --files)
bills=0
for release in "$out" "$signed"; do
    for file in "$release"/*; do
        name=$(basename "$file")
        case $name in
            # What signing adds beside the release's files.
            SHA256SUMS.asc | chipid-archive-keyring.asc | sigstore) continue ;;
        esac
        [[ -v kinds[$name] ]] || fail "$name is no file that a part of the release declares (tools/release.sh --files)"
        kind=${kinds[$name]}
        [[ $kind != - ]] || continue
        if [[ $kind == dynamic ]]; then
            arch=${name##*_}
            kind=dynamic:${arch%.deb}
            for library in $(needed_libraries "$file"); do kind+=:$library; done
        fi
        [[ -f $file.cdx.json ]] || fail "$(basename "$file") has no bill of materials"
        validate "$file.cdx.json" || fail "$(basename "$file").cdx.json is not valid CycloneDX 1.6"
        check_bill "$file.cdx.json" "$file" "$kind" || fail "$(basename "$file").cdx.json is wrong"
        bills=$((bills + 1))
    done
    for bill in "$release"/*.cdx.json; do
        [[ -f ${bill%.cdx.json} ]] || fail "$(basename "$bill") describes no file of the release"
    done
done
amd64=$(python3 -c 'import json, sys
print(" ".join(sorted(c["name"] for c in json.load(open(sys.argv[1]))["components"] if "arch=amd64" in c["purl"])))' \
    "$out/chipid_${version}_amd64.deb.cdx.json")
[[ " $amd64 " == *" libc6 "* && " $amd64 " == *" libgcc-s1 "* && " $amd64 " == *" libstdc++6 "* &&
    " $amd64 " == *" libstdc++-"*"-dev "* ]] ||
    fail "the amd64 .deb's bill names $amd64, not libc6, libgcc-s1 and libstdc++6, which chipid loads, and" \
        "the C++ library's -dev package, whose header code it holds"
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
check_bill "$work/wrong.cdx.json" "$out/chipid-$version.html" page 2>/dev/null &&
    fail "a bill with another checksum passes"
echo "release: a bill without bomFormat, or with another checksum, fails"

# The auditor's lines, as doc/install.md writes them, in a download folder
# of the whole signed release: the key imported, then the checksums, then
# the bill line on one file. They pass on a .deb and its bill. The bill
# line alone refuses the arm64 .deb and its bill under amd64's names,
# naming both, though the arm64 .deb is in the folder too; the checksums
# refuse a bill whose licence was edited. Those are two rows of
# doc/install.md's table of which step refuses what.
auditor_lines=()
for line in 'gpg --import chipid-archive-keyring.asc' 'gpg --verify SHA256SUMS.asc SHA256SUMS' \
    'sha256sum --check --ignore-missing SHA256SUMS' \
    "python3 -c 'import json, sys; f = sys.argv[1]; c = json.load(open(f + \".cdx.json\"))[\"metadata\"][\"component\"]; c[\"name\"] == f or sys.exit(f + \".cdx.json describes \" + c[\"name\"] + \", not \" + f); print(c[\"hashes\"][0][\"content\"], f)' chipid-VERSION-linux-x86_64.tar.gz | sha256sum --check"; do
    line=$(readme_command "$line")
    auditor_lines+=("$line")
done
# download: the whole signed release's files, its key imported as the
# first line imports it.
download() {
    rm -rf "$work/download" "$work/auditor-gnupg"
    mkdir "$work/download"
    mkdir -m 700 "$work/auditor-gnupg"
    find "$signed" -maxdepth 1 -type f -exec cp -t "$work/download" {} +
    (cd "$work/download" && GNUPGHOME=$work/auditor-gnupg bash -c "${auditor_lines[0]}") >"$work/auditor.log" 2>&1 ||
        { cat "$work/auditor.log" >&2; fail "doc/install.md's key import fails"; }
}
# run_line N FILE: line N on FILE in the download folder.
run_line() {
    (cd "$work/download" && GNUPGHOME=$work/auditor-gnupg bash -c "${auditor_lines[$1]//chipid-$version-linux-x86_64.tar.gz/$2}")
}
# table_row ROW WORDS: doc/install.md's table gives WORDS for ROW.
table_row() {
    grep -F -- "| $1 | " "$source/doc/install.md" | grep -qF -- "$2" ||
        fail "doc/install.md's table does not say $2 for '$1'"
}
deb=chipid_${version}_amd64.deb
arm=chipid_${version}_arm64.deb
download
for n in 1 2 3; do
    run_line "$n" "$deb" >"$work/auditor.log" 2>&1 ||
        { cat "$work/auditor.log" >&2; fail "doc/install.md's line fails on $deb: ${auditor_lines[$n]}"; }
done
grep -qx "$deb: OK" "$work/auditor.log" || { cat "$work/auditor.log" >&2; fail "the bill's line does not say $deb: OK"; }
cp "$signed/$arm" "$work/download/$deb"
cp "$signed/$arm.cdx.json" "$work/download/$deb.cdx.json"
run_line 3 "$deb" >"$work/auditor.log" 2>&1 && fail "the bill line takes the arm64 .deb and its bill under amd64's names"
grep -qxF "$deb.cdx.json describes $arm, not $deb" "$work/auditor.log" ||
    { cat "$work/auditor.log" >&2; fail "the bill line's refusal of another file's bill names neither"; }
table_row "a file and its bill, both another file's under its names" "FILE.cdx.json describes OTHER, not FILE"
download
sed -i '0,/"expression": "[^"]*"/s//"expression": "MIT"/' "$work/download/$deb.cdx.json"
! cmp -s "$work/download/$deb.cdx.json" "$signed/$deb.cdx.json" || fail "no licence to edit in $deb.cdx.json"
run_line 2 "$deb" >"$work/auditor.log" 2>&1 && fail "the checksums take a bill whose licence was edited"
grep -qx "$deb.cdx.json: FAILED" "$work/auditor.log" ||
    { cat "$work/auditor.log" >&2; fail "the checksums' refusal of an edited bill does not name it"; }
table_row "a bill edited" "FILE.cdx.json: FAILED"
echo "release: doc/install.md's lines check a bill against its file and the signed checksums; the bill line" \
    "refuses another file's bill under the name asked for, naming both, and the checksums an edited bill"
