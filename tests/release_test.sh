#!/usr/bin/env bash
# The release command, checked as a user of its artefacts would: run from
# two clones of HEAD at different paths, at the same time, one by root with
# umask 022 and one by another user with umask 077, it gives the same
# SHA256SUMS, signed afterwards, verifies; the release holds what the rows
# say; the source tarball is the tracked files, and builds and passes the
# suite. Then each part of the release is checked by its file in
# tests/release-parts/, as a process of its own, so that one failing part
# stops no other (bash tools/release.sh --parts lists them), and as nobody
# unless the part needs root; the executable tests pass on every released
# binary (foreign ones through their target's emulator).
#   release_test.sh SOURCE_DIR BUILD_DIR
# BUILD_DIR is the native test build; each foreign target's test build is
# SOURCE_DIR/build-TARGET, as tests/run-all.sh makes them.
# Uncommitted changes are not in the clones: commit before trusting it.
# Runs as root: it releases as a second user and installs the package.
set -euo pipefail
((EUID == 0)) || { echo "release check: run as root: it releases as nobody too and installs the package" >&2; exit 1; }
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
# A job still running (the source tarball's build) ends before its folder goes.
trap 'wait; rm -rf "$work"' EXIT
fail() { echo "release: $*" >&2; exit 1; }
# said TEXT: what has passed, with the minutes and seconds it took since
# the last such line, so that a slow phase shows in the log.
said_at=$SECONDS
said() {
    local seconds=$((SECONDS - said_at))
    printf 'release [%d:%02d]: %s\n' $((seconds / 60)) $((seconds % 60)) "$*"
    said_at=$SECONDS
}
source "$source/tools/targets.sh"
mapfile -t targets < <(target_names released)

# Commits and tags in the test's own clones.
git_test() { git -c user.name=test -c user.email=test@example.org "$@"; }
# The commit to release: HEAD, or, where NEWS.md holds notes for a version
# still to come, HEAD made the next version's release as doc/releasing.md
# says: the Maintainer's debian/changelog entry (dch -v, then dch -r), the
# notes made its NEWS.md entry, the RPM recipe written anew, committed.
versioned=$work/versioned
git clone --quiet --no-tags "$source" "$versioned"
version=$(cd "$versioned" && dpkg-parsechangelog -S Version)
if [[ $(grep -m 1 '^## ' "$versioned/NEWS.md") != "## $version"* ]]; then
    IFS=. read -r major minor _ <<<"$version"
    version=$major.$((minor + 1)).0
    maintainer=$(sed -n 's/^Maintainer: //p' "$versioned/debian/control")
    (cd "$versioned" && export DEBFULLNAME=${maintainer% <*} DEBEMAIL=${maintainer#*<} && DEBEMAIL=${DEBEMAIL%>} &&
        dch --newversion "$version" "chipid $version." && dch --release "" &&
        sed -i "0,/^## .*/s//## $version ($(date -u +%F))/" NEWS.md && bash tools/rpm-changelog.sh &&
        git_test commit --quiet -am "chipid $version") >"$work/versioned.log" 2>&1 ||
        { cat "$work/versioned.log" >&2; fail "cannot make $version's release commit as doc/releasing.md says"; }
    said "HEAD's notes for a version still to come made $version's release commit"
fi
# A clone of that commit without the tags of the tree it comes from (a
# release maker's tree is tagged already), then tagged as the maintainer
# tags it.
untagged_clone() { git clone --quiet --no-tags "$versioned" "$1"; }
tagged_clone() {
    untagged_clone "$1"
    git -C "$1" tag "v$version"
}

# Each refusal: the status, a message that says how to mend it, and OUTDIR
# as it was (none where there was none); all before anything is built.
refused() {
    local clone=$1 outdir=$2 what=$3 message=$4 status=0 before=absent after=absent
    shift 4
    [[ ! -e $outdir ]] || before=$(ls -A "$outdir")
    (cd "$clone" && "$@" bash tools/release.sh "$outdir") >"$work/refused.out" 2>"$work/refused.err" ||
        status=$?
    ((status == 1)) || fail "$what: status $status, not 1: $(cat "$work/refused.err")"
    grep -qF -- "$message" "$work/refused.err" || fail "$what: $(cat "$work/refused.err")"
    grep -q "SOURCE_DATE_EPOCH" "$work/refused.out" && fail "$what: refused only after it began building"
    [[ ! -e $outdir ]] || after=$(ls -A "$outdir")
    [[ $after == "$before" ]] || fail "$what: OUTDIR held '$before' and now '$after'"
    said "refuses $what"
}
tagged_clone "$work/refused"
echo dirt >"$work/refused/dirt"
refused "$work/refused" "$work/refused-out" "a dirty work tree, naming the file" "?? dirt"
[[ ! -e $work/refused-out ]] || fail "a refused release made its OUTDIR"
rm "$work/refused/dirt"
mkdir "$work/full-out"
touch "$work/full-out/old"
refused "$work/refused" "$work/full-out" "into a folder that holds a file" "is not empty"
refused "$work/refused" out "an OUTDIR inside the work tree, taken from the current directory" \
    "$work/refused/out is inside the work tree"
touch "$work/a-file"
refused "$work/refused" "$work/a-file/out" "an OUTDIR under a file" "cannot make"
# Unwritable: tried as another user, since root may write anywhere.
tagged_clone "$work/other/chipid"
mkdir "$work/other/home" "$work/locked-out"
chown -R nobody:nogroup "$work/other"
refused "$work/other/chipid" "$work/locked-out" "an OUTDIR it cannot write" "cannot write into" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/other/home"
refused "$work/refused" "$work/refused-out" "a clone owned by another user" \
    "is not a git work tree that git accepts" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/other/home"
mkdir "$work/no-git"
git -C "$source" archive HEAD | tar -x -C "$work/no-git"
refused "$work/no-git" "$work/refused-out" "outside a git work tree" "is not a git work tree"
untagged_clone "$work/untagged"
refused "$work/untagged" "$work/refused-out" "an untagged commit" "git tag -a v$version"
# Too little room for the release in OUTDIR's file system; a target's
# emulator off PATH, named at once.
mkdir "$work/small"
mount -t tmpfs -o size=20m tmpfs "$work/small"
refused "$work/refused" "$work/small/out" "a file system without the room it needs, naming it" \
    "and the release needs $(sed -n 's/^release_room_mib=//p' "$source/tools/release-parts/common.sh") MiB there"
umount "$work/small"
emulator=$(target_field arm64 EMULATOR_LINE | head -n 1)
mkdir "$work/path"
# One ln for each folder, not one per tool, which took half a minute.
ln -s -t "$work/path" /usr/bin/*
ln -sf -t "$work/path" /usr/sbin/*
rm -f "$work/path/$emulator"
refused "$work/refused" "$work/refused-out" "a missing emulator, naming it" "$emulator is missing" \
    env PATH="$work/path"
(cd "$work/refused" && sed -i '1s/) [a-z]*;/) UNRELEASED;/' debian/changelog &&
    git_test commit --quiet -am "Unreleased" && git tag -f "v$version" >/dev/null)
refused "$work/refused" "$work/refused-out" "an UNRELEASED changelog" "dch -r"
(cd "$work/refused" && git reset --quiet --hard HEAD~1 &&
    sed -i 's/^ -- .*>  / -- Someone Else <someone@example.org>  /' debian/changelog &&
    git_test commit --quiet -am "Signed by another" && git tag -f "v$version" >/dev/null)
refused "$work/refused" "$work/refused-out" "a changelog entry by another than the Maintainer" \
    "DEBFULLNAME and DEBEMAIL"
(cd "$work/refused" && git reset --quiet --hard HEAD~1 &&
    sed -i "1,/^ -- /s/>  .*/>  $(date -u -R -d 'next year')/" debian/changelog &&
    git_test commit --quiet -am "Dated next year" && git tag -f "v$version" >/dev/null)
refused "$work/refused" "$work/refused-out" "a changelog entry dated in the future" "still to come"
(cd "$work/refused" && git reset --quiet --hard HEAD~1 &&
    sed -i "s/^## $version /## 0.0.1 /" NEWS.md &&
    git_test commit --quiet -am "No notes" && git tag -f "v$version" >/dev/null)
refused "$work/refused" "$work/refused-out" "a version without release notes" "NEWS.md has no entry"
(cd "$work/refused" && git reset --quiet --hard HEAD~1 &&
    sed -i '0,/^## /s//## Next version (not yet released)\n\n- Still to come.\n\n## /' NEWS.md &&
    git_test commit --quiet -am "Notes still to come" && git tag -f "v$version" >/dev/null)
refused "$work/refused" "$work/refused-out" "notes for a version still to come above the version's, naming them" \
    "NEWS.md's first entry is '## Next version (not yet released)', above $version's"
git -C "$work/refused" reset --quiet --hard HEAD~1
git -C "$work/refused" tag -f "v$version" >/dev/null

# Interrupted while it builds: SIGINT ends it with 130, SIGTERM with 143,
# saying so, with no temporary folder and no OUTDIR left, since it made it.
# A background command starts with SIGINT ignored, and a shell cannot trap
# what it was started ignoring: env gives it SIGINT as a terminal would.
for signal in INT:130 TERM:143; do
    mkdir "$work/tmp-$signal"
    (cd "$work/refused" && TMPDIR=$work/tmp-$signal exec env --default-signal=INT,TERM \
        bash tools/release.sh "$work/interrupted-out") >"$work/interrupted.out" 2>"$work/interrupted.err" &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        [[ -n $(ls -A "$work/tmp-$signal") ]] && grep -q SOURCE_DATE_EPOCH "$work/interrupted.out" && break
        kill -0 "$pid" 2>/dev/null || fail "the release to interrupt ended: $(cat "$work/interrupted.err")"
        sleep 0.1
    done
    sleep 2
    kill -"${signal%:*}" "$pid"
    status=0
    wait "$pid" || status=$?
    ((status == ${signal#*:})) || fail "SIG${signal%:*}: status $status: $(cat "$work/interrupted.err")"
    grep -qx "release: interrupted" "$work/interrupted.err" ||
        fail "SIG${signal%:*}: $(cat "$work/interrupted.err")"
    [[ ! -e $work/interrupted-out ]] || fail "SIG${signal%:*}: the OUTDIR it made is left"
    [[ -z $(ls -A "$work/tmp-$signal") ]] || fail "SIG${signal%:*}: left $(ls -A "$work/tmp-$signal")"
    said "SIG${signal%:*} ends it with status $status, nothing left"
done

# A source package built by hand from a work tree that has been built in
# leaves the build trees out (debian/source/options).
mkdir -p "$work/refused/build/CMakeFiles" "$work/refused/build-test/tests" "$work/refused/.git/x"
touch "$work/refused/build/CMakeFiles/x" "$work/refused/build-test/tests/x"
(cd "$work/refused" && dpkg-buildpackage -S -us -uc -d) >"$work/by-hand.log" 2>&1 ||
    { cat "$work/by-hand.log" >&2; fail "dpkg-buildpackage -S fails"; }
listing=$(tar -tJf "$work/chipid_$version.tar.xz")
grep -Eq '/(build|build-test|\.git)/' <<<"$listing" &&
    fail "dpkg-buildpackage -S packs build trees or .git"

# The second clone's path holds a space, which every path that the
# release hands on (to CMake, an emulator, a generated script) must keep.
tagged_clone "$work/one/chipid"
tagged_clone "$work/two/deeper dir/chipid"
# Another user, with a home of its own and a restrictive umask.
mkdir "$work/two/home"
chown -R nobody:nogroup "$work/two"
as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/two/home")
who=nobody
# The two releases at once, one on each core. The second makes the same
# files without the checks that change none of them (--no-checks): the
# first makes them, and the two are compared byte for byte.
(cd "$work/one/chipid" && umask 022 && bash tools/release.sh "$work/one/out") >"$work/one.log" 2>&1 &
one=$!
(cd "$work/two/deeper dir/chipid" && "${as_other[@]}" bash -c 'umask 077 && bash tools/release.sh --no-checks ../../out') \
    >"$work/two.log" 2>&1 &
two=$!
wait "$one" || { tail -n 40 "$work/one.log" >&2; fail "the release fails as $(id -un) with umask 022"; }
wait "$two" || { tail -n 40 "$work/two.log" >&2; fail "the release fails as $who with umask 077"; }
# A .buildinfo records when its build ran (Build-Date), and so does the
# link that names its checksum: those differ, and only by that date.
reproducible() { grep -v '\.buildinfo\(\.link\)\?$' "$1/SHA256SUMS"; }
cmp <(reproducible "$work/one/out") <(reproducible "$work/two/out") ||
    { diff "$work/one/out/SHA256SUMS" "$work/two/out/SHA256SUMS" >&2; fail "two releases differ"; }
for buildinfo in "$work/one/out"/*.buildinfo; do
    cmp <(grep -v '^Build-Date: ' "$buildinfo") <(grep -v '^Build-Date: ' "$work/two/out/${buildinfo##*/}") ||
        fail "two releases' $(basename "$buildinfo") differ in more than Build-Date"
done
out=$work/one/out
(cd "$out" && sha256sum --check --quiet SHA256SUMS) || fail "sha256sum -c fails"
grep -E '^release: [a-z]+ made in [0-9]+:[0-9]{2}$' "$work/one.log" || true
said "reproducible ($who, umask 077, against $(id -un), umask 022):"
cat "$out/SHA256SUMS"
ending=$(tail -n "$(wc -l <"$versioned/NEWS.md")" "$work/one.log")
grep -qx "## $version (.*)" <<<"$ending" ||
    fail "the release does not end with its NEWS.md entry"

# The README's build command and CONTRIBUTING.md's tarball test command.
readme_command() {
    grep -qxF -- "$1" "$source/README.md" "$source/CONTRIBUTING.md" ||
        fail "neither README.md nor CONTRIBUTING.md says: $1"
    echo "${1//VERSION/$version}"
}
build_command=$(readme_command "cmake -S . -B build -G Ninja && cmake --build build && (cd examples && ../build/chipid)")
test_command=$(readme_command "cmake -S . -B build-test -G Ninja -DCHIPID_BUILD_TESTING=ON && cmake --build build-test && ctest --test-dir build-test -j 2")
# In the unpacked source tarball, without git: the README's build command
# and its tarball test command, the whole CTest suite. They run beside the
# signing below, which keeps about one core busy, and are told after it.
tarball_build() {
    local tarball=$out/chipid_$version.tar.xz
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cd "$versioned" && dpkg-parsechangelog -S Timestamp)}
    mkdir "$work/tarball"
    tar -xJf "$tarball" -C "$work/tarball"
    (cd "$work/tarball/chipid-$version" && bash -c "$build_command") >"$work/tarball.log" 2>&1 ||
        { tail -n 40 "$work/tarball.log" >&2; fail "the README's build command fails in the source tarball"; }
    (cd "$work/tarball/chipid-$version" && bash -c "$test_command") >"$work/tarball.log" 2>&1 ||
        { tail -n 40 "$work/tarball.log" >&2; fail "the README's tarball test command fails in the source tarball"; }
}
tarball_build &
tarball_job=$!

# Signed afterwards, a copy, with throwaway keys in a folder of the test's
# own (tests/release-parts/signing.sh): SHA256SUMS.asc verifies, and fails
# over a changed byte (the RPMs' signatures: tests/release-parts/rpm.sh;
# the Windows files': windows.sh and msi.sh).
source "$source/tests/release-parts/signing.sh"
signed=$work/signed
signed_copy "$out" "$signed" "$work/keys"
key=$signing_key
bash "$source/tools/sign-release.sh" --authenticode "$authenticode_cert" "$authenticode_key" "$key" \
    "$work/refused-out" >"$work/sign.log" 2>&1 && fail "tools/sign-release.sh signs with Authenticode without a timestamp"
grep -q -- "--timestamp URL" "$work/sign.log" || fail "sign-release.sh without --timestamp says: $(cat "$work/sign.log")"
bash "$source/tools/sign-release.sh" "$key" "$signed" >"$work/sign.log" 2>&1 &&
    fail "tools/sign-release.sh signs a signed release again"
(cd "$signed" && sha256sum --check --quiet SHA256SUMS) || fail "the signed release fails sha256sum -c"
gpg --batch --verify "$signed/SHA256SUMS.asc" "$signed/SHA256SUMS" 2>"$work/verify.log" ||
    { cat "$work/verify.log" >&2; fail "gpg --verify fails on the signed release"; }
sed '1s/^./x/' "$signed/SHA256SUMS" >"$work/SHA256SUMS.tampered"
gpg --batch --verify "$signed/SHA256SUMS.asc" "$work/SHA256SUMS.tampered" 2>/dev/null &&
    fail "gpg --verify takes a changed SHA256SUMS"
said "signed, SHA256SUMS.asc verifies, and fails on a changed byte"

# tools/sign-release.sh on a bad day, each time on a copy of the release,
# every file's checksum taken before and after: files added by hand (a
# note, an RPM in a repository) are refused by name, and nothing is
# signed; an expired key is refused, saying so; interrupted at several
# points, or on a file system that fills midway, it leaves the folder as it
# was, with no copy of it or temporary folder left; run again, it signs it.
checksums() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum --); }
bad_day=$work/bad-day
mkdir "$bad_day" "$work/bad-day-tmp"
copy_release() {
    rm -rf "$bad_day/release"
    cp -a "$out" "$bad_day/release"
    checksums "$bad_day/release" >"$bad_day/before"
}
# as_was WHAT: the copy as it was, nothing left beside it or in TMPDIR.
as_was() {
    checksums "$bad_day/release" | cmp -s - "$bad_day/before" || fail "$1: the release folder changed"
    [[ $(ls -A "$bad_day") == $'before\nrelease' || $(ls -A "$bad_day") == $'before\nfiller\nrelease' ]] ||
        fail "$1: left $(ls -A "$bad_day")"
    [[ -z $(ls -A "$work/bad-day-tmp") ]] || fail "$1: left $(ls -A "$work/bad-day-tmp") in TMPDIR"
}
sign_copy() { TMPDIR=$work/bad-day-tmp bash "$source/tools/sign-release.sh" "$@" "$key" "$bad_day/release"; }
# The same in the background, its process $pid, with SIGINT as a terminal
# gives it, not ignored as a background command's is.
sign_copy_in_background() {
    (TMPDIR=$work/bad-day-tmp exec env --default-signal=INT,TERM bash "$source/tools/sign-release.sh" "$key" \
        "$bad_day/release") >"$work/sign.log" 2>&1 &
    pid=$!
}
copy_release
echo notes >"$bad_day/release/notes.txt"
rpm_tree=$(dirname "$(ls "$bad_day"/release/rpm/*/*.rpm | head -n 1)")
cp "$bad_day/release/chipid-$version-1.src.rpm" "$rpm_tree/unrelated-1.0-1.src.rpm"
checksums "$bad_day/release" >"$bad_day/before"
sign_copy >"$work/sign.log" 2>&1 && fail "sign-release.sh signs files that the release did not make"
grep -qx "notes.txt" "$work/sign.log" && grep -qx "rpm/$(basename "$rpm_tree")/unrelated-1.0-1.src.rpm" "$work/sign.log" ||
    { cat "$work/sign.log" >&2; fail "sign-release.sh does not name the files it refuses"; }
as_was "files added by hand"
said "sign-release.sh refuses, by name, files that the release did not make, and signs nothing"
copy_release
expired_home=$work/expired-gnupg
mkdir -m 700 "$expired_home"
GNUPGHOME=$expired_home faketime '2020-01-01 00:00:00' gpg --batch --passphrase '' \
    --quick-gen-key "expired <expired@example.org>" ed25519 sign 1d 2>/dev/null
expired=$(GNUPGHOME=$expired_home gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
GNUPGHOME=$expired_home TMPDIR=$work/bad-day-tmp bash "$source/tools/sign-release.sh" "$expired" "$bad_day/release" \
    >"$work/sign.log" 2>&1 && fail "sign-release.sh signs with an expired key"
grep -q "$expired expired on 2020-01-02" "$work/sign.log" || { cat "$work/sign.log" >&2; fail "an expired key, unsaid"; }
as_was "an expired key"
# Each point of the signing at which it is interrupted: once the signed
# copy holds the file named (the copy itself, in-toto's unfinished record of
# the signing, the public key, the layout).
for point in "INT:." "TERM:.sign.*-unfinished" "INT:chipid-archive-keyring.asc" "TERM:provenance/chipid.layout"; do
    sign_copy_in_background
    reached=""
    while kill -0 "$pid" 2>/dev/null; do
        reached=$(compgen -G "$bad_day/.release.signing.*/${point#*:}") && break
        sleep 0.01
    done
    kill -"${point%:*}" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [[ -n $reached ]] || { cat "$work/sign.log" >&2; fail "sign-release.sh ended before its copy held ${point#*:}"; }
    grep -q "interrupted: $bad_day/release is as it was" "$work/sign.log" ||
        { cat "$work/sign.log" >&2; fail "SIG${point%:*} once the copy held ${point#*:}: status $status"; }
    as_was "SIG${point%:*} once the copy held ${point#*:}"
done
# The file system fills once the copy is made: there is room for the copy,
# then none for what signing writes.
mkdir "$bad_day/fs"
rm -rf "$bad_day/release"
mv "$bad_day/before" "$bad_day/fs.before"
mount -t tmpfs -o size=$(($(du -sm "$out" | cut -f1) * 2 + 100))m tmpfs "$bad_day/fs"
bad_day_fs() {
    sign_copy_in_background
    # in-toto's record of the signing begins once the copy is made.
    while kill -0 "$pid" 2>/dev/null && ! compgen -G "$bad_day/.release.signing.*/.sign.*-unfinished" >/dev/null; do
        sleep 0.01
    done
    # All but 100 kB taken; the signing may write a whole signed file
    # between the reading of the room left and the filling, so that the
    # filling asks more than is left, and is tried again.
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        fallocate -l $(($(df -B1 --output=avail "$bad_day" | tail -n 1) - 100000)) "$bad_day/filler" 2>/dev/null &&
            break
    done
    ((tries < 50)) || fail "cannot fill $bad_day"
    status=0
    wait "$pid" || status=$?
}
bad_day=$bad_day/fs
copy_release
bad_day_fs
((status == 1)) || { cat "$work/sign.log" >&2; fail "on a full file system, sign-release.sh: status $status"; }
as_was "a file system full midway"
rm "$bad_day/filler"
sign_copy >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; fail "sign-release.sh fails when run again"; }
(cd "$bad_day/release" && sha256sum --check --quiet SHA256SUMS && gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null) ||
    fail "signed again, the release does not verify"
umount "$bad_day"
said "sign-release.sh, interrupted four times, and out of room midway, leaves the folder as it was;" \
    "an expired key is refused; run again, it signs"

# What the release holds: what its parts declare that they make
# (tools/release.sh --files), which each part's made refuses to leave
# unsaid.
expected=$( (cd "$versioned" && bash tools/release.sh --files) | cut -d ' ' -f 1 | LC_ALL=C sort)
[[ $(ls "$out" | LC_ALL=C sort) == "$expected" ]] || fail "the release holds: $(ls "$out")"
cmp -s "$out/NEWS.md" "$versioned/NEWS.md" || fail "the release's NEWS.md is not the tree's"
# The install table names every file a user installs or unpacks.
for file in "$out"/*.deb "$out"/*.rpm "$out"/*.tar.gz "$out"/*.zip "$out"/*.msi "$out"/*-oci.tar "$out"/*.html; do
    file=$(basename "$file")
    [[ $file != *.src.rpm ]] || continue
    grep -qF "\`${file//$version/VERSION}\`" "$source/doc/install.md" ||
        fail "doc/install.md's table does not name ${file//$version/VERSION}"
done
# ...and names no file that the release does not make (a removed target's
# row, say).
while read -r named; do
    [[ -e $out/${named//VERSION/$version} ]] ||
        fail "doc/install.md names $named, which the release does not make: remove its row or command"
done < <(grep -oE 'chipid[-_]VERSION[-_.A-Za-z0-9]*(\.deb|\.rpm|\.tar\.gz|\.tar\.xz|\.zip|\.msi|-oci\.tar|\.html|\.dsc)' "$source/doc/install.md" |
    sort -u)

# The one source tarball: the tracked files but .gitignore, under
# chipid-VERSION/, sorted, owner 0/0, modes 755 and 644.
tarball=$out/chipid_$version.tar.xz
listing=$(tar -tvJf "$tarball")
names=$(awk '{ print $6 }' <<<"$listing")
[[ $(head -n 1 <<<"$names") == "chipid-$version/" ]] || fail "the source tarball: no top directory first"
[[ $names == "$(LC_ALL=C sort <<<"$names")" ]] || fail "the source tarball: entries not sorted"
[[ $(awk '{ print $2 }' <<<"$listing" | sort -u) == 0/0 ]] ||
    fail "the source tarball: owners not 0/0: $(awk '{ print $2 }' <<<"$listing" | sort -u)"
while read -r mode _ _ _ _ path; do
    case $mode in
        drwxr-xr-x) [[ $path == */ ]] ;;
        -rw-r--r-- | -rwxr-xr-x) [[ $path != */ ]] ;;
        *) false ;;
    esac || fail "the source tarball: $path has mode $mode"
done <<<"$listing"
sed -n "s|^chipid-$version/||p" <<<"$names" | grep -v '/$' | grep . | LC_ALL=C sort >"$work/tarball.files"
(cd "$versioned" && git ls-files | grep -vx .gitignore | LC_ALL=C sort) >"$work/tracked.files"
cmp -s "$work/tarball.files" "$work/tracked.files" ||
    { diff "$work/tracked.files" "$work/tarball.files" >&2; fail "the source tarball is not the tracked files"; }

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cd "$versioned" && dpkg-parsechangelog -S Timestamp)}

wait "$tarball_job" || fail "the source tarball fails the README's commands (above)"
said "in the source tarball, the build and the whole CTest suite: $(grep -o '[0-9]*% tests passed.*' "$work/tarball.log")"

# Without git, the test script says what it leaves out instead of failing
# on git's error.
(cd "$work/tarball/chipid-$version" && bash tests/run-all.sh --list) >"$work/tarball.log" 2>&1 ||
    { cat "$work/tarball.log" >&2; fail "tests/run-all.sh --list fails in the source tarball"; }
status=0
(cd "$work/tarball/chipid-$version" && bash tests/run-all.sh release) >"$work/tarball.log" 2>&1 || status=$?
((status == 1)) && grep -q "release clones the git history" "$work/tarball.log" ||
    { cat "$work/tarball.log" >&2; fail "tests/run-all.sh release in the source tarball: status $status"; }
said "in the source tarball, tests/run-all.sh names its steps and leaves the release out"

# The parts, each on its own: as nobody, unless the part says why it needs
# root (root_needed), so that each part's check holds for a maintainer who
# is not root. nobody has a home, a copy of the keyring, a clone of HEAD
# and copies of the test builds of its own: the tree may lie in a folder
# that only root may enter, as mktemp -d makes it. As many parts at once
# as there are cores, since each keeps about one busy (an emulator, wine,
# a browser); each one's output is shown whole, in the list's order, with
# its time (tests/support/at-once.sh).
export source build out signed signing_key authenticode_cert tsa_cert version SOURCE_DATE_EPOCH GNUPGHOME
mine=$work/nobody/chipid
mkdir "$work/nobody"
untagged_clone "$mine"
cp -r "$build" "$mine/build-test"
for target in "${targets[@]}"; do
    target_is_native "$target" || [[ ! -d $source/build-$target ]] || cp -r "$source/build-$target" "$mine/"
done
# The parts that need root run in the versioned tree, which has no test
# builds of its own: they take the target steps' ones from the source.
for target in "${targets[@]}"; do
    target_is_native "$target" || [[ ! -d $source/build-$target ]] || ln -s "$source/build-$target" "$versioned/"
done
cp -r "$GNUPGHOME" "$work/nobody/gnupg"
chown -R nobody:nogroup "$work/nobody"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/nobody"
    GNUPGHOME="$work/nobody/gnupg" source="$mine" build="$mine/build-test")
check_part() {
    local part=$1 runner=("${as_nobody[@]}") tree=$mine
    ! grep -q '^root_needed=' "$source/tests/release-parts/$part.sh" ||
        { runner=(env source="$versioned"); tree=$versioned; }
    "${runner[@]}" bash "$tree/tests/release-parts/$part.sh"
}
mapfile -t parts < <(bash "$source/tools/release.sh" --parts)
source "$source/tests/support/at-once.sh"
at_once "release check" "$(nproc)" check_part "${parts[@]}" ||
    fail "these parts fail their checks: ${at_once_failed[*]} (tests/release-parts/PART.sh)"
said "ok"
