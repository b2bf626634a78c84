#!/usr/bin/env bash
# make test's list of skipped tests: a small ctest project with a script that skips by its exit
# code, a GoogleTest-style skip and a test that runs; each skipped one is listed with its own
# reason, the one that ran is not.
#   skipped.sh SCRIPTS_DIR
set -uo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME by_code COMMAND sh -c "echo starting; echo 'SKIP: Xvfb did not start'; exit 77")
set_tests_properties(by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME by_gtest COMMAND sh -c
         "echo 'a.cpp:3: Skipped'; echo 'no /dev/shm here'; echo; echo '[  SKIPPED ] A.b (0 ms)'")
set_tests_properties(by_gtest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME runs COMMAND sh -c "echo skipping nothing")
CMAKE
cmake -S "$work" -B "$work/build" >/dev/null || exit 1
(cd "$work/build" && ctest --output-junit ctest-junit.xml >/dev/null)
out=$(cd "$work/build" && python3 "$scripts/skipped.py" ctest-junit.xml)
expected="Skipped tests (2):
  by_code: SKIP: Xvfb did not start
  by_gtest: no /dev/shm here"
[ "$out" = "$expected" ] || { printf 'got:\n%s\nexpected:\n%s\n' "$out" "$expected"; exit 1; }
echo ok
