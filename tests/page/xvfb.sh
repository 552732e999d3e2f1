#!/usr/bin/env bash
# Runs COMMAND under a virtual X server, as the page's WebKit needs, and
# exits with COMMAND's own status: xvfb-run's clean-up can fail after the
# command has ended (its X server gone already), which is not the
# command's failure.
#   bash tests/page/xvfb.sh COMMAND [ARG...]
set -uo pipefail
status=$(mktemp)
trap 'rm -f "$status"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" sh -c '"$@"; echo $? >"$0"' "$status" "$@"
xvfb=$?
[[ -s $status ]] || { echo "xvfb.sh: xvfb-run ended with status $xvfb before the command did" >&2; exit 1; }
exit "$(cat "$status")"
