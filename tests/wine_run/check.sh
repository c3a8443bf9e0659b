#!/usr/bin/env bash
# scripts/wine-run passes a program's own status on, fails a GoogleTest program that ends in the
# middle of a test whatever its status (Wine's debugger may end a crashed one with 0), and names
# a step of Wine's set-up that fails.
#   check.sh WINE_RUN BUILD_DIR ENDS_EARLY_EXE
set -euo pipefail
wineRun=$1 build=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
early="before its tests finished"

# expect CASE STATUS MESSAGE COMMAND...: the command ends with STATUS and the wrapper says
# MESSAGE (no message: the wrapper does not say the program ended early).
expect() {
    local name=$1 want=$2 message=$3 status=0
    shift 3
    "$@" </dev/null >"$work/out" 2>&1 || status=$?
    if ((status != want)) || { [[ -n $message ]] && ! grep -qF -- "$message" "$work/out"; } ||
        { [[ -z $message ]] && grep -qF -- "$early" "$work/out"; }; then
        echo "FAILED: $name: status $status, expected $want${message:+ and \"$message\"}"
        sed 's/^/    /' "$work/out"
        failed=1
    fi
}

for case in "Passes 0" "Fails 1" "WritesThroughNull 96 $early" "Aborts 96 $early" \
    "ExitsProcess 96 $early"; do
    read -r test status message <<<"$case"
    expect "$test" "$status" "${message-}" "$wineRun" "$build" "$program" --gtest_filter="EndsEarly.$test"
done

# A fresh build tree whose Wine cannot boot: the step is named with its status, and what it
# printed follows.
mkdir -p "$work/bin" "$work/build"
printf '#!/bin/sh\necho "no display driver here" >&2\nexit 7\n' >"$work/bin/wineboot"
chmod +x "$work/bin/wineboot"
for message in "step 'wineboot -i' failed with status 7" "no display driver here"; do
    expect "set-up fails" 91 "$message" env PATH="$work/bin:$PATH" "$wineRun" "$work/build" "$program"
done

exit "$failed"
