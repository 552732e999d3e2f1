# Checks run side by side, each told whole afterwards, for bash scripts.
#   source tests/support/at-once.sh
#   at_once LABEL JOBS COMMAND NAME...
# runs COMMAND NAME for each NAME, at most JOBS at a time, each one's
# output (both streams) in a file of its own, so that no check's lines
# break into another's. Then, in the order given, each one's output whole
# and "LABEL: NAME passed in M:SS" (or FAILED); below them, each failed
# one's last lines again, where a reader of the log's end finds them.
# Returns 1 if any failed, and at_once_failed names them. The caller's
# own jobs count towards JOBS: start none that are still running.
at_once() {
    local label=$1 jobs=$2 command=$3 logs name status seconds result
    shift 3
    logs=$(mktemp -d)
    for name in "$@"; do
        while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
        (
            start=$SECONDS
            status=0
            "$command" "$name" >"$logs/$name.log" 2>&1 || status=$?
            echo "$status $((SECONDS - start))" >"$logs/$name.status"
        ) &
    done
    wait
    at_once_failed=()
    for name in "$@"; do
        cat "$logs/$name.log"
        read -r status seconds <"$logs/$name.status"
        result=passed
        ((status == 0)) || { result=FAILED; at_once_failed+=("$name"); }
        printf '%s: %s %s in %d:%02d\n' "$label" "$name" "$result" $((seconds / 60)) $((seconds % 60))
    done
    for name in "${at_once_failed[@]}"; do
        echo "$label: $name failed, the end of its output:"
        tail -n 15 "$logs/$name.log"
    done
    rm -rf "$logs"
    ((${#at_once_failed[@]} == 0))
}
