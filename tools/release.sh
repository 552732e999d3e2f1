#!/usr/bin/env bash
# Makes every release artefact of chipid, for every released target in
# cmake/targets/, from the tagged commit, byte for byte reproducibly, and
# writes them into OUTDIR:
#   chipid_VERSION.tar.xz, chipid_VERSION.dsc     the source, as a native
#                                                 Debian source package
#   chipid_VERSION_DEBARCH.deb                    one per target (debhelper)
#   chipid-VERSION-ARCHIVE                        one per target: the static
#                                                 binary, manual page, README,
#                                                 release notes, sample list
#   chipid-VERSION-1.RPMARCH.rpm                  one per target whose row
#                                                 names an RPM architecture:
#                                                 the archive's binary and
#                                                 files (the recipe in rpm/)
#   chipid-VERSION-1.src.rpm                      the source RPM they name
#   chipid-VERSION-PROCESSOR.msi                  one per Windows target: the
#                                                 zip's files, installed in
#                                                 Program Files, on PATH
#   chipid-VERSION-oci.tar                        the container image: an
#                                                 index of one image per
#                                                 Linux target, from scratch
#   chipid-VERSION.html                           the web page: chipid for
#                                                 any browser, in one file
#   apt/, rpm/                                    the update channels: an
#                                                 APT and an RPM repository
#                                                 of the packages, with the
#                                                 previous release's
#   NEWS.md                                       the release notes
#   chipid_VERSION_DEBARCH.buildinfo              each .deb's build: every
#                                                 package, at its version
#   FILE.cdx.json                                 the bill of materials of
#                                                 each file that holds
#                                                 chipid (CycloneDX 1.6)
#   provenance/FILE.link                          how each file was made
#                                                 (in-toto), which
#                                                 tools/sign-release.sh signs
#   SHA256SUMS                                    the checksums of all of them
#
#   bash tools/release.sh [--base-url URL] [--previous DIR] [--no-checks] OUTDIR
#   bash tools/release.sh --parts     the parts, in the order they are made
#   bash tools/release.sh --files     the files a release of this tree makes
#   bash tools/release.sh --packages  the Debian packages its parts need here
#
# URL is where apt/ and rpm/ will be served (a placeholder until a host is
# chosen); DIR, the previous release, whose trees' packages they keep.
# --no-checks makes the same files without the checks that change none of
# them (lintian, blhc, rpmlint, the RPM recipe's %check, each binary's
# report): for a second build that is compared byte for byte with a
# checked one, as the release check's is.
#
# tools/sign-release.sh signs the release afterwards, on a machine that
# holds the key.
#
# OUTDIR is taken from the current directory, must lie outside the work
# tree, and must be new or empty and writable. HEAD must be committed
# whole, tagged vVERSION, and have a released debian/changelog entry by the
# Maintainer and a NEWS.md entry for VERSION. Everything is built from
# clean exports of HEAD, with SOURCE_DATE_EPOCH from debian/changelog's
# date unless it is set, as dpkg-buildpackage takes it: so a plain
# dpkg-buildpackage of the released source package gives the released
# .deb. Each package must pass lintian, and each binary, run here or
# through its target's emulator, must write the same report on the sample
# list. OUTDIR receives the artefacts only once all of them are built and
# checked: it makes them in a staging folder inside OUTDIR, after checking
# that OUTDIR's file system has the room (and TMPDIR's, for the builds),
# and moves them in by renames. Interrupted (SIGINT, SIGTERM), it stops at
# once with status 130 or 143; failed or interrupted, it leaves nothing
# behind: no temporary folder, no file in OUTDIR, and no OUTDIR if it made
# it.
set -euo pipefail
export LC_ALL=C TZ=UTC
usage() { echo "usage: bash tools/release.sh [--base-url URL] [--previous DIR] [--no-checks] OUTDIR" >&2; exit 2; }

# The artefacts, each part from its file in tools/release-parts/ (its
# checks in tests/release-parts/), in the order they are made: repos
# carries the packages, sbom and provenance describe every file made
# before them.
parts=(debian archives windows msi image rpm page repos sbom provenance)
[[ $* != --parts ]] || { printf '%s\n' "${parts[@]}"; exit 0; }
# The release notes, which this command copies itself.
notes_files() { echo "NEWS.md -"; }
# --files: the files that a release of this tree makes, each with the kind
# of chipid it holds (source, dynamic, static, windows, page; - for a file
# with no bill of materials), as each part declares them (PART_files);
# the release check's list of what a release holds, and of each bill's
# kind, are these.
if [[ $* == --files ]]; then
    source=$(cd "$(dirname "$0")/.." && pwd -P)
    source "$source/tools/targets.sh"
    mapfile -t targets < <(target_names released)
    version=$(cd "$source" && dpkg-parsechangelog -S Version)
    for part in "${parts[@]}"; do
        source "$source/tools/release-parts/$part.sh"
    done
    for part in notes "${parts[@]}"; do
        "${part}_files"
    done
    echo "SHA256SUMS -"
    exit 0
fi
# --packages: the Debian package of each tool that the parts need
# (PART_needs) and this machine lacks, and every package that a part needs
# as such, for tests/run-all.sh's packages step. What else a part's needs
# ask of the machine is for the release to say, when it runs.
if [[ $* == --packages ]]; then
    source=$(cd "$(dirname "$0")/.." && pwd -P)
    source "$source/tools/targets.sh"
    previous=""
    needs() {
        while (($#)); do
            command -v "$1" >/dev/null || echo "$2"
            shift 2
        done
    }
    needs_package() { echo "$1"; }
    fail() { exit 0; }
    for part in "${parts[@]}"; do
        (source "$source/tools/release-parts/$part.sh" && "${part}_needs")
    done | sort -u
    exit 0
fi

# Where the update channels will be served, and the last release, whose
# trees they carry forward. The placeholder stands until a host is chosen
# (doc/releasing.md).
base_url=https://chipid.example.org/repos
previous=""
checks=true
while (($#)); do
    case $1 in
        --base-url) (($# > 1)) || usage; base_url=${2%/}; shift 2 ;;
        --previous) (($# > 1)) || usage; previous=$(realpath -- "$2"); shift 2 ;;
        --no-checks) checks=false; shift ;;
        --) shift; break ;;
        -*) usage ;;
        *) break ;;
    esac
done
(($# == 1)) && [[ $1 != -* ]] || usage
outdir=$(realpath -m -- "$1")
source=$(cd "$(dirname "$0")/.." && pwd -P)
release_part=""
source "$source/tools/release-parts/common.sh"

# What each part needs is checked before anything is built, then each
# makes its files in $out and checks that every binary of them writes the
# sample list's report.
for release_part in "${parts[@]}"; do
    source "$source/tools/release-parts/$release_part.sh"
    "${release_part}_needs"
done
release_part=""
release_checks
echo "release: chipid $version, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH (debian/changelog's date)"
release_part=notes
cp NEWS.md "$out/"
made NEWS.md -
for release_part in "${parts[@]}"; do
    started=$SECONDS
    "${release_part}_make"
    took=$((SECONDS - started))
    printf 'release: %s made in %d:%02d\n' "$release_part" $((took / 60)) $((took % 60))
done
release_part=""

normalise_modes "$out"
(cd "$out" && find . -type f ! -path ./.SHA256SUMS -printf '%P\n' | sort | xargs -d '\n' sha256sum -- >.SHA256SUMS)
chmod 644 "$out/.SHA256SUMS"
# What it took, against the room it asks for first (common.sh).
echo "release: $(du -sm "$out" | cut -f1) MiB made, $(du -sm "$work" | cut -f1) MiB of builds"
# Every file written, each now moves into OUTDIR by a rename, which needs
# no room; SHA256SUMS last: a release without it is incomplete at a glance.
mv "$out"/* "$outdir/"
mv "$out/.SHA256SUMS" "$outdir/SHA256SUMS"
echo "release: chipid $version in $outdir"
(cd "$outdir" && cat SHA256SUMS)
echo
awk -v heading="## $version" '$0 == heading || index($0, heading " ") == 1 { on = 1 }
    on && /^## / && !($0 == heading || index($0, heading " ") == 1) { exit }
    on' NEWS.md
