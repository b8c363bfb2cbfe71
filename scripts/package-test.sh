#!/usr/bin/env bash
# Builds the packages and checks them as a user would get them: the man pages render without
# warnings, the .deb installs into a temporary root and its perfwatch and perfwatch-report run,
# lintian has nothing to say (where it is installed), cmake --install puts everything in place,
# and the Windows zip holds the programs and their documents, perfwatch-report.exe a 32-bit
# console program with system DLLs only, both programs large-address-aware and with the manifest
# that they need.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

echo "== man pages"
for page in perfwatch.1 perfwatch-report.1; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== .deb"
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/perfwatch_*.deb
cpack --preset deb >/dev/null
deb=$(ls build/package/perfwatch_*.deb)
dpkg-deb -f "$deb" Depends | grep -q '^libc6' || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg -x "$deb" "$work/root"
for file in usr/bin/perfwatch usr/share/man/man1/perfwatch.1.gz usr/bin/perfwatch-report \
            usr/share/man/man1/perfwatch-report.1.gz \
            usr/share/doc/perfwatch/README.md usr/share/doc/perfwatch/docs/report-page.png \
            usr/share/doc/perfwatch/LICENSE \
            usr/share/doc/perfwatch/copyright usr/share/doc/perfwatch/changelog.gz; do
  [ -e "$work/root/$file" ] || fail "$deb lacks /$file"
done
mkdir "$work/run"
(cd "$work/run" && "$work/root/usr/bin/perfwatch" -proc "$(cat /proc/$$/comm)" -repeat 1 -text deb)
head -n1 "$work/run/performance.csv" | grep -q '^TIME,MEM,VMEM,TREADS,COMMENTS' ||
  fail "the installed perfwatch wrote no header"
grep -q ',deb'$'\r''$' "$work/run/performance.csv" || fail "the installed perfwatch wrote no line"
(cd "$work/run" && "$work/root/usr/bin/perfwatch-report" --export-csv -) | grep -q ',deb,' ||
  fail "the installed perfwatch-report did not read the run"
if command -v lintian >/dev/null; then
  lintian --pedantic --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian complains about $deb"
else
  echo "lintian is not installed; not checked"
fi

echo "== cmake --install"
cmake --install build/package --prefix "$work/prefix" >/dev/null
for file in bin/perfwatch share/man/man1/perfwatch.1.gz bin/perfwatch-report \
            share/man/man1/perfwatch-report.1.gz share/doc/perfwatch/README.md \
            share/doc/perfwatch/LICENSE; do
  [ -e "$work/prefix/$file" ] || fail "cmake --install put no $file"
done

echo "== windows zip"
if [ -f build/windows/build.ninja ]; then
  cmake --build --preset windows >/dev/null
  rm -f build/windows/perfwatch-*-win32.zip
  cpack --preset windows-zip >/dev/null
  zip=$(ls "$PWD"/build/windows/perfwatch-*-win32.zip)
  contents=$(cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
  [ "$contents" = "LICENSE README.md docs/ docs/report-page.png perfwatch-report.exe perfwatch.exe " ] ||
    fail "the zip holds: $contents"
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  # perfwatch-report.exe: a 32-bit console program that needs no DLL but the system's own (USER32
  # for the window of the recorder that --record stops).
  headers=$(objdump -p "$work/zip/perfwatch-report.exe")
  grep -q 'Subsystem.*Windows CUI' <<<"$headers" || fail "perfwatch-report.exe is no console program"
  grep -q '^Magic.*PE32)' <<<"$headers" || fail "perfwatch-report.exe is not 32-bit"
  dlls=$(sed -n 's/.*DLL Name: //p' <<<"$headers" | sort | tr '\n' ' ')
  [ "$dlls" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "perfwatch-report.exe needs $dlls"
  for program in perfwatch.exe perfwatch-report.exe; do
    # The 4 GB of address space of a 32-bit program on 64-bit Windows.
    headers=$(objdump -p "$work/zip/$program")
    grep -q '^[[:space:]]*large address aware$' <<<"$headers" ||
      fail "$program is not large-address-aware"
    # The manifest that Windows reads at the start: resource 1 of type 24, taken out with windres.
    i686-w64-mingw32-windres -J coff -O res -i "$work/zip/$program" -o "$work/$program.res" ||
      fail "$program has no resources"
    problem=$(python3 - "$work/$program.res" 2>&1 <<'EOF'
import struct, sys
import xml.etree.ElementTree as ET

data = open(sys.argv[1], "rb").read()
manifest, at = None, 0
while at < len(data):  # entries of a .res: sizes, then type and name as 0xFFFF and a number
    size, header = struct.unpack_from("<II", data, at)
    if struct.unpack_from("<HHHH", data, at + 8) == (0xFFFF, 24, 0xFFFF, 1):
        manifest = data[at + header:at + header + size]
    at += (header + size + 3) & ~3
if manifest is None:
    sys.exit("no manifest")
root = ET.fromstring(manifest)
v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
if root.tag != v1 + "assembly":
    sys.exit("its root is " + root.tag)
levels = [e.get("level") for e in root.iter(v3 + "requestedExecutionLevel")]
if levels != ["asInvoker"]:
    sys.exit("its execution levels are %s" % levels)
systems = sorted(e.get("Id") for e in root.iter(compatibility + "supportedOS"))
windows_7_to_11 = sorted(["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
if systems != windows_7_to_11:
    sys.exit("its supportedOS are %s" % systems)
# Both programs keep the machine's ANSI code page: the recorder's comments rely on it.
if any(e.tag.endswith("}activeCodePage") for e in root.iter()):
    sys.exit("it sets a code page")
EOF
    ) || fail "$program's manifest: $problem"
  done
else
  echo "no windows build; not checked"
fi
echo "packages: $deb $(ls build/windows/perfwatch-*-win32.zip 2>/dev/null)"
