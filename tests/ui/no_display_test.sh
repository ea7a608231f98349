#!/usr/bin/env bash
# The program and ./run without a display (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM, the environment cleared): one line on standard error that
# says how to get one, a non-zero exit, and ./run stops before building.
# Usage: no_display_test.sh PROGRAM RUN_SCRIPT
set -uo pipefail
program=$1
run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

check() {  # name, expected words, command...
    local name=$1 words=$2
    shift 2
    # Only the sanitizers' options (under the sanitizer presets) pass through.
    env -i PATH=/usr/bin:/bin HOME="$work" ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"} \
        ${LSAN_OPTIONS:+"LSAN_OPTIONS=$LSAN_OPTIONS"} ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
        ${TSAN_OPTIONS:+"TSAN_OPTIONS=$TSAN_OPTIONS"} "$@" >"$work/out" 2>"$work/err" </dev/null
    local rc=$?
    [ "$rc" -ne 0 ] || fail "$name: exit 0"
    [ ! -s "$work/out" ] || fail "$name: printed on standard output: $(cat "$work/out")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: not one line: $(cat "$work/err")"
    grep -q "xvfb-run" "$work/err" && grep -q "QT_QPA_PLATFORM=offscreen" "$work/err" ||
        fail "$name: does not say how to get a display: $(cat "$work/err")"
    grep -q "$words" "$work/err" || fail "$name: not in its language: $(cat "$work/err")"
}

check "program" "нет дисплея" "$program"
check "program, English" "no display" LANG=en_US.UTF-8 "$program"
check "run" "нет дисплея" bash "$run"
check "run, English" "no display" KLYSTRON_LANG=en bash "$run"
exit $failed
