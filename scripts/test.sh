#!/usr/bin/env bash
# Installs the test and benchmark tools, sets everything up
# (scripts/setup.sh, with the tests) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# GoogleTest; diatheke, the SWORD reader whose text the tests compare
# with, and imp2vs (libsword-utils), which makes their small modules;
# python with pexpect and pyte for the end-to-end runs; socat, telnetd and
# telnet for the telnet line; groff and man-db for the manual pages;
# lintian, dpkg-dev (dpkg-shlibdeps) and file for the Debian package; zsh
# and fish for the completion; clang for the fuzz targets; faketime for a
# wall clock that steps; hyperfine and valgrind for the benchmarks.
install_missing libgtest-dev diatheke libsword-utils python3 \
  python3-pexpect python3-pyte socat inetutils-telnetd telnet groff \
  man-db lintian dpkg-dev file zsh fish clang libclang-rt-14-dev \
  faketime hyperfine valgrind

KELD_TESTS=ON ./scripts/setup.sh
ctest --test-dir "${KELD_BUILD:-build}" --output-on-failure -j"$(nproc)"
