#!/usr/bin/env bash
# every-part-test.sh SOURCE WORK: configures SOURCE in folders of WORK with GoogleTest hidden
# (CMAKE_DISABLE_FIND_PACKAGE_GTest), as on a machine that lacks it. Asked for every part, as CI
# asks, the configuration fails and names what is missing; else it leaves the tests out and
# says so. The other parts that need tools of their own are turned off, for speed.
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
options=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVGAVIEW_MSDOS=OFF -DVGAVIEW_WEB=OFF -DVGAVIEW_MAKE=OFF
  -DVGAVIEW_BENCH=OFF)
fail() { echo "every-part test: $*"; exit 1; }

# configure NAME [CMAKE ARGUMENT...] (with the environment given before it): the output in
# WORK/NAME.log, the exit status as its own.
configure() {
  local name=$1
  shift
  cmake -S "$source" -B "$work/$name" "${options[@]}" "$@" >"$work/$name.log" 2>&1
}

# expect_refused NAME: the configuration called NAME failed, naming GoogleTest.
expect_refused() {
  grep -q "Tests cannot be built or run: GoogleTest is not installed" "$work/$1.log" ||
    { cat "$work/$1.log"; fail "with $1, the configuration does not fail naming GoogleTest"; }
}
CI=true configure ci && fail "with CI set and GoogleTest hidden, it configured all the same"
expect_refused ci
CI= configure asked -DVGAVIEW_EVERY_PART=ON && fail "asked for every part, it configured without GoogleTest"
expect_refused asked

CI= configure some || { cat "$work/some.log"; fail "outside CI, a missing GoogleTest failed the configuration"; }
grep -q "Tests: skipped, GoogleTest is not installed" "$work/some.log" ||
  { cat "$work/some.log"; fail "outside CI, the tests were left out without a word"; }
echo "every-part test: passed"
