#!/usr/bin/env bash
# Serves the built site over HTTP on a free local port and runs the browser
# test (tools/site/check.js) against it; its output ends with
# "N passed, N failed", and the exit status is its own.
#
# Usage: tools/site/check.sh SITE_DIR TOOLS SCREENSHOT_DIR
#   TOOLS: where tools/install-deps.sh site put the npm packages
set -euo pipefail
site_dir=$1 tools=$2 screenshots=$3
script_name=site-check
# shellcheck source=tools/shell-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../shell-common.sh"

[ -f "$site_dir/index.html" ] || die "no site in $site_dir (run make site)"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site_dir" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" \
    2>/dev/null && break
  sleep 0.1
done
NODE_PATH="$tools/node_modules" node "$(dirname "${BASH_SOURCE[0]}")/check.js" \
  "$site_dir" "http://127.0.0.1:$port/" "$screenshots"
