#!/usr/bin/env bash
# Installs what building and running keld need (Debian packages), then
# builds keld and the book files of every installed SWORD Bible (it
# installs the KJV, the WEB and the Reina-Valera 1909) into build/ (or
# $KELD_BUILD, with $KELD_CMAKE_ARGS). The tests are built when GoogleTest
# is installed (scripts/test.sh installs it and the other test tools), or
# as KELD_TESTS=ON|OFF says.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

install_missing g++ cmake make pkg-config libsword-dev sword-text-kjv \
  sword-text-web sword-text-sparv

tests=${KELD_TESTS:-}
if [ -z "$tests" ]; then
  tests=OFF
  dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null |
    grep -q "install ok installed" && tests=ON
fi
build=${KELD_BUILD:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING="$tests" ${KELD_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
