#!/bin/sh
# Installs what the build needs when it is missing (Debian packages; run as
# root or with sudo available). Safe to run again: it installs nothing that
# is already there. With --tests it also installs what only the tests use.
set -e
missing=""
need() { dpkg -s "$1" >/dev/null 2>&1 || missing="$missing $1"; }
need cmake
need g++
need make
need libgtest-dev
need libbenchmark-dev
need nlohmann-json3-dev
need time
need help2man
# The HTML report's tests load it in a headless browser; the demo does not
# need it, so a newcomer's first run does not wait for it.
[ "${1:-}" = "--tests" ] && need chromium
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
