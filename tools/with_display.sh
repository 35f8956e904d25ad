#!/usr/bin/env bash
# Runs a command on the current X display, or on a fresh virtual one when
# there is none (the editor tests open real windows).
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 2880x2400x24" "$@"
