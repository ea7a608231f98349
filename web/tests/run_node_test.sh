#!/bin/sh
# Runs a node test of the module: NODE SCRIPT [PAGE_DIR NATIVE_BATCH].  Exit
# 77 (skipped) with a message when node, or the native batch program a test
# compares with, is missing.
node="$1"; script="$2"; shift 2
if [ ! -x "$node" ]; then
    echo "skipped: node is not installed (scripts/setup.sh installs it)"; exit 77
fi
batch="$2"
if [ $# -ge 2 ] && [ ! -x "$batch" ]; then
    echo "skipped: no native batch program at $batch (build the default preset first)"; exit 77
fi
# node 20 runs a module of emscripten 3.1.6 only without its own fetch.
exec "$node" --no-experimental-fetch "$script" "$@"
