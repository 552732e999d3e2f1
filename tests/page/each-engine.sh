#!/usr/bin/env bash
# The page's test (page_test.cjs) in every engine at once, each in a node
# process and under an X server of its own (xvfb.sh), so that no browser's
# window takes another's focus. A browser mostly waits on the page: one
# engine after another, the three kept one core of two busy. Each
# engine's output is shown whole, in turn, with the time it took
# (tests/support/at-once.sh); the status is 1 if any engine failed.
#   NODE_PATH=... bash tests/page/each-engine.sh [OPTION...] PAGE CHIPID SOURCE_DIR CASES
# OPTIONs are page_test.cjs's; --engines=ID,... runs those engines alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
args=()
engines=()
for arg in "$@"; do
    case $arg in
        --engines=*) IFS=, read -ra engines <<<"${arg#--engines=}" ;;
        *) args+=("$arg") ;;
    esac
done
((${#engines[@]})) ||
    read -ra engines < <(node -e 'console.log(require(process.argv[1]).engineIds.join(" "))' "$here/engines.cjs")
((${#engines[@]})) || { echo "each-engine.sh: no engine to run" >&2; exit 1; }
run_engine() {
    bash "$here/xvfb.sh" node "$here/page_test.cjs" --engines="$1" "${args[@]}"
}
source "$here/../support/at-once.sh"
at_once page "${#engines[@]}" run_engine "${engines[@]}" ||
    { echo "page: failed in ${at_once_failed[*]}" >&2; exit 1; }
