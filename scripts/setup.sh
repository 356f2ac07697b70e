#!/usr/bin/env bash
# Installs what is missing (Debian packages), builds keld, its tests and
# the KJV book files into build/ (or $KELD_BUILD, with $KELD_CMAKE_ARGS).
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(g++ cmake make pkg-config libgtest-dev libsword-dev sword-text-kjv
      sword-text-web python3 python3-pexpect python3-pyte socat
      inetutils-telnetd telnet clang libclang-rt-14-dev groff man-db hyperfine
      valgrind)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

build=${KELD_BUILD:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KELD_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
