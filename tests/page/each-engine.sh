#!/usr/bin/env bash
# The page's test (page_test.cjs) in every engine at once, each in a node
# process and under an X server of its own (xvfb.sh), so that no browser's
# window takes another's focus. A browser mostly waits on the page: one
# engine after another, the three kept one core of two busy. Each
# engine's output is shown whole, in turn, with the time it took; the
# status is 1 if any engine failed.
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
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for engine in "${engines[@]}"; do
    (
        start=$SECONDS
        status=0
        bash "$here/xvfb.sh" node "$here/page_test.cjs" --engines="$engine" "${args[@]}" \
            >"$scratch/$engine.log" 2>&1 || status=$?
        echo "$status $((SECONDS - start))" >"$scratch/$engine.status"
    ) &
    pids+=($!)
done
failed=()
for i in "${!engines[@]}"; do
    engine=${engines[i]}
    wait "${pids[i]}"
    cat "$scratch/$engine.log"
    read -r status seconds <"$scratch/$engine.status"
    result=passed
    ((status == 0)) || { result=FAILED; failed+=("$engine"); }
    printf 'page: %s %s in %d:%02d\n' "$engine" "$result" $((seconds / 60)) $((seconds % 60))
done
((${#failed[@]} == 0)) || { echo "page: failed in ${failed[*]}" >&2; exit 1; }
