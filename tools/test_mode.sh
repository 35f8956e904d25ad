#!/usr/bin/env bash
# Runs a test command in its short mode, or in its full mode when VTL_FULL=1
# is in the environment, by appending that mode's arguments (whitespace-separated,
# taken literally).
#   tools/test_mode.sh "<short-mode args>" "<full-mode args>" <command> [args...]
set -euo pipefail
read -ra short <<< "$1"
read -ra full <<< "$2"
shift 2
if [ "${VTL_FULL:-0}" = 1 ]; then
    exec "$@" "${full[@]}"
fi
exec "$@" "${short[@]}"
