"""The provenance of chipid's release files, as in-toto metadata.

  python3 provenance.py links RELEASE MADE
      writes RELEASE/provenance/FILE.link for each line of MADE, unsigned:
      FILE (a file, or a folder of files), tab, the release part that made
      it, tab, its toolchain as PACKAGE=VERSION words; the environment
      (COMMIT, SOURCE_DATE_EPOCH, SOURCE_TARBALL, DISTRO) says the rest;
      an empty SOURCE_TARBALL, files made from no tarball.
  python3 provenance.py layout RELEASE KEYID
      writes RELEASE/provenance/chipid.layout, unsigned: each file made by
      its step, signed by KEYID; then the signing step (sign-release.sh);
      then, on the auditor's machine, every file in the folder is either
      one the signing step left, or the provenance and checksums, and
      none is of a name that in-toto leaves out of its records.
  python3 provenance.py strays RELEASE
      prints each file in RELEASE, unsigned, that no part of the release
      made: neither a product of one of its links, nor a link, nor
      SHA256SUMS; sign-release.sh signs none while there is one.

Run by Debian's python3, for which Debian's in-toto is installed.
"""
import datetime
import hashlib
import os
import sys

from in_toto.models.layout import Inspection, Layout, Step
from in_toto.models.link import Link
from in_toto.models.metadata import Metablock

SIGNING_STEP = "sign"
# The command that each link records, which each step expects.
RELEASE_COMMAND = ["bash", "tools/release.sh", "OUTDIR"]
# What the auditor's folder may hold besides the signed files: the layout,
# the checksums and their signature. The links, and the link that
# in-toto-verify writes of its own inspection, are of names that in-toto
# leaves out of its records (*.link*): UNRECORDED allows those alone.
INSPECTION = "audit"
UNCHECKED = ["provenance/chipid.layout", "SHA256SUMS", "SHA256SUMS.asc"]
# The inspection's command. in-toto records every file in the folder as a
# material of the inspection, whose rules then refuse, by name, each that
# the signing step did not leave ('DISALLOW *' matched ['FILE']): only if
# the command returns 0. But it records no file whose name its
# ARTIFACT_EXCLUDE_PATTERNS match (*.link*, .git, *.pyc, *~, in any folder),
# nor one it cannot read as a file, so that its rules never see them. This
# lists the folder itself and fails on each of those that is neither a
# product of the signing step, as its link records them, nor one of the
# names given. in-toto keeps what an inspection prints from the auditor, so
# it names them on in-toto-verify's own standard error, where /proc has it
# (on a terminal or a pipe; a file that standard error was redirected to,
# in-toto's refusal then overwrites). Python's standard library alone, for
# whichever Python an auditor's in-toto runs under.
UNRECORDED = """import fnmatch, glob, json, os, stat, sys
try:
    said = open("/proc/%%d/fd/2" %% os.getppid(), "a")
except OSError:
    said = sys.stderr
unrecorded = ["*.link*", ".git", "*.pyc", "*~"]
allowed = set(sys.argv[1:])
for link in glob.glob("provenance/%s.*.link"):
    with open(link) as f:
        allowed |= set(json.load(f)["signed"]["products"])
unseen = []
for folder, folders, files in os.walk("."):
    for name in files + [name for name in folders if os.path.islink(os.path.join(folder, name))]:
        path = os.path.relpath(os.path.join(folder, name))
        if path in allowed and os.path.isfile(path):
            continue
        if (not stat.S_ISREG(os.lstat(path).st_mode) or
                any(fnmatch.fnmatch(part, pattern) for part in path.split(os.sep) for pattern in unrecorded)):
            unseen.append(path)
for path in sorted(unseen):
    print("audit: %%s is no file of the release: the release did not make it" %% path, file=said)
said.flush()
sys.exit(1 if unseen else 0)
""" % SIGNING_STEP
# How long an auditor may verify a release's provenance.
LAYOUT_YEARS = 10


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return {"sha256": digest.hexdigest()}


def artefacts(release, name):
    """NAME's files, by their paths in RELEASE, with their checksums."""
    path = os.path.join(release, name)
    if not os.path.isdir(path):
        return {name: sha256(path)}
    found = {}
    for folder, _, files in os.walk(path):
        for file in files:
            full = os.path.join(folder, file)
            found[os.path.relpath(full, release)] = sha256(full)
    return found


def write_links(release, made):
    # No tarball (SOURCE_TARBALL empty): files made from none.
    tarball = os.environ["SOURCE_TARBALL"]
    dsc = tarball[:-len(".tar.xz")] + ".dsc"
    source = {tarball: sha256(os.path.join(release, tarball))} if tarball else {}
    os.makedirs(os.path.join(release, "provenance"), exist_ok=True)
    with open(made, encoding="utf-8") as lines:
        for line in lines:
            name, part, toolchain = line.rstrip("\n").split("\t")
            products = artefacts(release, name)
            link = Link(
                name=name,
                # The source package is the commit's files; every other
                # file is built from an export of the same commit.
                materials={} if name in (tarball, dsc) else source,
                products=products,
                command=RELEASE_COMMAND,
                environment={
                    "commit": os.environ["COMMIT"],
                    "SOURCE_DATE_EPOCH": os.environ["SOURCE_DATE_EPOCH"],
                    "part": part,
                    "recipe": "tools/release-parts/%s.sh" % part
                    if os.path.exists("tools/release-parts/%s.sh" % part) else "tools/release.sh",
                    "distro": os.environ["DISTRO"],
                    "toolchain": dict(word.split("=", 1) for word in toolchain.split()),
                },
            )
            Metablock(signed=link).dump(os.path.join(release, "provenance", name + ".link"))


def write_layout(release, keyid):
    folder = os.path.join(release, "provenance")
    links = sorted(file for file in os.listdir(folder) if file.endswith(".link"))
    steps = sorted({Metablock.load(os.path.join(folder, file)).signed.name for file in links} - {SIGNING_STEP})
    layout = Layout()
    key = layout.add_functionary_key_from_gpg_keyid(keyid)
    layout.expires = (datetime.datetime.now(datetime.timezone.utc) +
                      datetime.timedelta(days=365 * LAYOUT_YEARS)).strftime("%Y-%m-%dT%H:%M:%SZ")
    for name in steps:
        layout.steps.append(Step(
            name=name, pubkeys=[key["keyid"]], expected_command=RELEASE_COMMAND,
            expected_materials=[["ALLOW", "*"]],
            expected_products=[["ALLOW", name], ["ALLOW", name + "/*"], ["DISALLOW", "*"]]))
    layout.steps.append(Step(
        name=SIGNING_STEP, pubkeys=[key["keyid"]],
        expected_materials=[["MATCH", "*", "WITH", "PRODUCTS", "FROM", name] for name in steps] +
        [["DISALLOW", "*"]],
        expected_products=[["ALLOW", "*"]]))
    layout.inspect.append(Inspection(
        name=INSPECTION,
        run=["python3", "-c", UNRECORDED, INSPECTION + ".link"] + UNCHECKED + ["provenance/" + link for link in links],
        expected_materials=[["MATCH", "*", "WITH", "PRODUCTS", "FROM", SIGNING_STEP]] +
        [["ALLOW", pattern] for pattern in UNCHECKED] + [["DISALLOW", "*"]],
        expected_products=[["ALLOW", "*"]]))
    Metablock(signed=layout).dump(os.path.join(folder, "chipid.layout"))


def strays(release):
    """The files in RELEASE that no part made, before it is signed."""
    made = {"SHA256SUMS"}
    folder = os.path.join(release, "provenance")
    for file in os.listdir(folder):
        if file.endswith(".link"):
            made.add("provenance/" + file)
            made |= set(Metablock.load(os.path.join(folder, file)).signed.products)
    found = []
    for top, folders, files in os.walk(release):
        for name in files + [name for name in folders if os.path.islink(os.path.join(top, name))]:
            path = os.path.relpath(os.path.join(top, name), release)
            if path not in made or not os.path.isfile(os.path.join(release, path)):
                found.append(path)
    return sorted(found)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "links":
        write_links(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "layout":
        write_layout(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "strays":
        for path in strays(sys.argv[2]):
            print(path)
    else:
        sys.exit("usage: provenance.py links RELEASE MADE | layout RELEASE KEYID | strays RELEASE")


main()
