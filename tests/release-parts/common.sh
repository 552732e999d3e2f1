# What each part of the release check shares: sourced first by every
# tests/release-parts/PART.sh. tests/release_test.sh runs each part as a
# process of its own once the release is made and checked as a whole, with
# these exported:
#   source build    the source tree and the native test build
#   out signed      the release, and a copy of it signed with a throwaway key
#   signing_key GNUPGHOME   that key and the keyring that holds it
#   authenticode_cert       the certificate that signed its chipid.exe and MSIs
#   tsa_cert                the certificate of the authority that timestamped them
#   version SOURCE_DATE_EPOCH
# A part also runs alone on a release that tools/release.sh made from this
# tree's HEAD:
#   bash tests/release-parts/PART.sh OUTDIR
# which checks OUTDIR's checksums first, then signs a copy itself
# (signing.sh), with the native test build in build-test (or
# CHIPID_TEST_BUILD) and each foreign target's in build-TARGET, as
# tests/run-all.sh makes them.
# A part's failure names the part ($part) and ends that part alone.
# A part that needs root says why in root_needed, set before it sources
# this file; every other part runs as any user, and the release check runs
# it as nobody.
# A part whose check runs tools that its maker does not (tools/release.sh
# --packages) names them in check_needs, set before it sources this file,
# each with its Debian package: TOOL PACKAGE... Every check also signs
# (signing.sh, tsa.py). Each is looked for first;
#   bash tests/release-parts/PART.sh --needs
# prints the packages of those that this machine lacks, for the packages
# step of tests/run-all.sh.
set -euo pipefail
fail() { echo "release check: $part: $*" >&2; exit 1; }
check_needs+=(gpg gnupg osslsigncode osslsigncode openssl openssl python3 python3)
if [[ ${1:-} == --needs ]]; then
    for ((i = 0; i < ${#check_needs[@]}; i += 2)); do
        command -v "${check_needs[i]}" >/dev/null || echo "${check_needs[i + 1]}"
    done
    exit 0
fi
[[ -z ${root_needed:-} ]] || ((EUID == 0)) || fail "run as root: $root_needed"
for ((i = 0; i < ${#check_needs[@]}; i += 2)); do
    command -v "${check_needs[i]}" >/dev/null ||
        fail "${check_needs[i]} is missing: apt-get install ${check_needs[i + 1]} (or, as root, bash tests/run-all.sh packages release)"
done
source=${source:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
work=$(mktemp -d)
chmod 755 "$work"
# Windows programs run under wine in a prefix of the part's, whose
# wineserver alone is stopped at the end; a part adds what else it started
# to stop_at_exit.
export WINEPREFIX=$work/wine
stop_at_exit=""
trap 'eval "$stop_at_exit"; bash "$source/tools/wine-run.sh" --stop; rm -rf "$work"' EXIT
# npm, Firefox and wine keep their caches and profiles in the home folder,
# which may be one that the user cannot write (nobody's, /nonexistent):
# then the part has a home of its own.
if [[ ! -w ${HOME:-/nonexistent} ]]; then
    export HOME=$work/home
    mkdir "$HOME"
fi
if [[ -z ${out:-} ]]; then
    (($# == 1)) || { echo "usage: bash tests/release-parts/$part.sh OUTDIR" >&2; exit 2; }
    out=$(realpath -e -- "$1") || fail "no release folder $1"
    build=$(realpath -m -- "${CHIPID_TEST_BUILD:-$source/build-test}")
    [[ -x $build/tests/chipid_cli_tests ]] ||
        fail "no native test build in $build: cmake -S . -B build-test -G Ninja -DCHIPID_BUILD_TESTING=ON && cmake --build build-test"
    version=$(cd "$source" && dpkg-parsechangelog -S Version)
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cd "$source" && dpkg-parsechangelog -S Timestamp)}
    [[ -f $out/chipid_$version.dsc && -f $out/SHA256SUMS ]] ||
        fail "$out holds no release of chipid $version, this tree's: make it with bash tools/release.sh $1"
    (cd "$out" && sha256sum --check --quiet SHA256SUMS) >&2 || fail "$out is not the release its SHA256SUMS names"
    source "$source/tests/release-parts/signing.sh"
    signed=$work/signed
    signed_copy "$out" "$signed" "$work/keys" >&2
    echo "release check: $part: $out, and a copy signed with throwaway keys"
fi
source "$source/tools/targets.sh"
mapfile -t targets < <(target_names released)

# change_byte FILE OFFSET: the byte at OFFSET turned into another, its
# complement; writing a fixed byte would change nothing where it already
# stood, and a tampered case would pass by chance.
change_byte() {
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1")
    printf "\\$(printf %03o $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# cli_tests TARGET BINARY: the executable tests, built for TARGET, on the
# released BINARY; a Windows chipid.exe by the native ones (they are POSIX
# code), through its emulator, expecting what Windows does where it differs.
cli_tests() {
    local target=$1 binary=$2 system tests runner=() emulator
    system=$(target_field "$target" SYSTEM)
    if target_is_native "$target"; then
        tests=$build/tests/chipid_cli_tests
    elif [[ $system == Windows ]]; then
        tests=$build/tests/chipid_cli_tests
        mapfile -t emulator < <(target_field "$target" EMULATOR_LINE)
        printf '#!/bin/sh\nexec %s "$@"\n' "${emulator[*]@Q} ${binary@Q}" >"$binary.under-test"
        chmod +x "$binary.under-test"
        binary=$binary.under-test
    else
        tests=$source/build-$target/tests/chipid_cli_tests
        mapfile -t runner < <(target_field "$target" EMULATOR_LINE)
    fi
    [[ -x $tests ]] || fail "no executable tests built for $target: $tests; bash tests/run-all.sh" \
        "target:$target builds them (and runs them), from the tree's top"
    run_cli_tests() {
        CHIPID_UNDER_TEST=$binary CHIPID_UNDER_TEST_SYSTEM=$system "${runner[@]}" "$tests" --gtest_brief=1 \
            >"$work/cli.log" 2>&1
    }
    run_cli_tests && return
    # wine itself now and then fails a program at its start or crashes in
    # its own code under load: the tests run once more there.
    if [[ $system == Windows ]]; then
        cat "$work/cli.log" >&2
        echo "release check: $part: the executable tests failed once under wine; once more:" >&2
        run_cli_tests && return
    fi
    cat "$work/cli.log" >&2
    fail "the executable tests fail on $binary"
}

# authenticode_verifies FILE: FILE's Authenticode signature verifies with
# the release check's certificate a year after it has expired, as only a
# timestamped signature does.
authenticode_verifies() {
    osslsigncode verify -CAfile "$authenticode_cert" -TSA-CAfile "$tsa_cert" -time "$(date -d '+1 year' +%s)" \
        -in "$1" >"$work/authenticode.log" 2>&1 || { cat "$work/authenticode.log" >&2; return 1; }
}

# npm_packages NAME [PROJECT]: tests/page/npm.sh's packages (PROJECT's,
# if given) in the test build's NAME, where they stay between runs; in the
# part's own folder if they are not there already and this user may not
# write there.
npm_packages() {
    local dir=$build/$1

    cmp -s "${2:-$source/tests/page}/package-lock.json" "$dir/installed-lock.json" || [[ -w $build ]] ||
        dir=$work/$1
    bash "$source/tests/page/npm.sh" "$dir" ${2:+"$2"}
}

# A command as README.md, CONTRIBUTING.md or doc/install.md write it, for
# this version.
readme_command() {
    grep -qxF -- "$1" "$source/README.md" "$source/CONTRIBUTING.md" "$source/doc/install.md" ||
        fail "none of README.md, CONTRIBUTING.md and doc/install.md says: $1"
    echo "${1//VERSION/$version}"
}
