#!/usr/bin/env bash
# Installs the Debian packages that perfwatch's build and tests need, where they are missing.
# Usage: scripts/install-deps.sh [build|linux|bench|corpus|all]
#   build  what the native build needs: the compiler and CMake, GoogleTest, and
#          perfwatch-report's CLI11 and nlohmann-json
#   linux  also what its tests need: strace, bindfs, Chromium for the charts page, cmark-gfm for
#          the Markdown as GitHub renders it, and npm for the JUnit consumer test
#   bench  also Google Benchmark, pidstat (sysstat) and pandas, for bench/run.sh
#   all    also the sanitizer, fuzzing and valgrind checks, and the Windows cross-build with
#          Wine to test it (the default)
#   corpus the build, and the runtimes and tools whose programs scripts/record-corpus.sh records:
#          Node, a Java runtime, sqlite3, mawk and the compressors, and wrk to load the HTTP
#          servers of scripts/record-pairs.sh (not part of all)
set -euo pipefail

what=${1:-all}
# python3: the configure step registers the charts page's tests.
packages=(cmake ninja-build g++ libgtest-dev googletest clang-format libcli11-dev
          nlohmann-json3-dev python3)
if [ "$what" = corpus ]; then
  # The corpus's C program is built with the system's cc, which g++ brings; its Python programs
  # run on python3.
  # wrk loads the HTTP servers of the corpus and of the comparison's pairs.
  packages+=(nodejs default-jre-headless sqlite3 mawk gzip xz-utils bzip2 wrk)
elif [ "$what" != build ]; then
  # strace and bindfs: the fault tests hold a run in a system call, and try a FUSE mount.
  packages+=(strace bindfs)
  # The charts page's test: a real browser, and a decimal-comma locale made with localedef.
  packages+=(chromium locales)
  # The Markdown's test: the renderer of GitHub-flavoured Markdown that GitHub's own is built on.
  packages+=(cmark-gfm)
  # The JUnit consumer test: npm, which installs the readers of JUnit XML that it runs.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi
if [ "$what" = bench ] || [ "$what" = all ]; then
  packages+=(libbenchmark-dev sysstat python3-pandas)
fi
if [ "$what" = all ]; then
  packages+=(clang libclang-rt-14-dev valgrind dpkg-dev file groff-base lintian)
  packages+=(g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386 xvfb)
elif [ "$what" != build ] && [ "$what" != linux ] && [ "$what" != bench ] &&
     [ "$what" != corpus ]; then
  echo "usage: $0 [build|linux|bench|corpus|all]" >&2
  exit 2
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}" >&2
# wine32 is an i386 package.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
