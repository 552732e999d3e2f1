#!/usr/bin/env bash
# Installs what drives the page's test and benchmark, the npm packages that
# package-lock.json pins, into DIR/node_modules, once for each lock file,
# and prints that folder for NODE_PATH. No browser is downloaded. PROJECT,
# another folder with a package.json and its lock (tools/sbom), installs
# that one's instead.
#   NODE_PATH=$(bash tests/page/npm.sh DIR [PROJECT]) node tests/page/page_test.cjs ...
set -euo pipefail
here=$(cd "${2:-$(dirname "$0")}" && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
if ! cmp -s "$here/package-lock.json" "$dir/installed-lock.json"; then
    rm -rf "$dir/node_modules" "$dir/installed-lock.json"
    cp "$here/package.json" "$here/package-lock.json" "$dir/"
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund) >&2 ||
        { echo "npm.sh: npm ci failed in $dir, for $here/package-lock.json" >&2; exit 1; }
    cp "$here/package-lock.json" "$dir/installed-lock.json"
fi
echo "$dir/node_modules"
