#!/usr/bin/env bash
# Runs COMMAND under a virtual X server of its own, as the page's WebKit
# and Chromium's file dialog need, and exits with COMMAND's status. Xvfb
# picks a display no other server holds and names it (-displayfd), so that
# several of these may start at once: xvfb-run -a may pick the same one
# for two of them, and its clean-up can fail after the command has ended.
#   bash tests/page/xvfb.sh COMMAND [ARG...]
set -uo pipefail
scratch=$(mktemp -d)
xvfb="" display=""
trap '[[ -z $xvfb ]] || { kill "$xvfb" 2>/dev/null; wait "$xvfb"; }; rm -rf "$scratch"' EXIT
: >"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
# The number comes once the server takes connections.
for ((tries = 0; tries < 300; tries++)); do
    IFS= read -r display <"$scratch/display" && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[[ $display =~ ^[0-9]+$ ]] ||
    { echo "xvfb.sh: Xvfb did not start: $(tail -n 5 "$scratch/xvfb.log")" >&2; exit 1; }
DISPLAY=:$display "$@"
