#!/usr/bin/env bash
# The files in tools/ that scripts source are libraries of functions: run
# as a command, each says so and what to run instead, and exits 2, rather
# than doing nothing and exiting 0. Every other one is a command, whose
# file says how to run it.
#   tools_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
fail() { echo "tools: $*" >&2; exit 1; }
cd "$source"
libraries=()
for tool in tools/*.sh; do
    name=$(basename "$tool")
    grep -rqE "source \"?\\\$[a-z_]+/tools/$name\"?|source tools/$name" tools tests --include='*.sh' ||
        continue
    libraries+=("$name")
    status=0
    said=$(bash "$tool" 2>&1) || status=$?
    ((status == 2)) && [[ $said == *"$name: a library"*"no command"* ]] ||
        fail "$tool, which scripts source, run as a command: status $status, saying '$said'"
done
((${#libraries[@]} >= 4)) || fail "found only ${libraries[*]} sourced: the pattern above misses the others"
echo "tools: ${libraries[*]}: libraries, each saying so when run as a command"
