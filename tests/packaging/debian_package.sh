#!/usr/bin/env bash
# Builds the Debian package from a finished build tree into a scratch folder, unpacks it into a
# scratch root as dpkg would install it, and checks what a user gets: the files, the declared
# dependencies, the desktop integration, the binary's libraries, the licence, changelog and
# manual pages, and what Debian's package checker says. The system's own dpkg database is left
# alone, so the test runs beside anything else.
# Usage: debian_package.sh BUILD/CPackConfig.cmake SOURCE_DIR [HARDENED]
# HARDENED is ON when the build took Debian's hardening flags (an optimised build without
# sanitizers); the package's binary is then checked for them.
set -euo pipefail
config=$(realpath "$1")
source=$(realpath "$2")
hardened=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
check() { if eval "$1"; then ok "$2"; else bad "$2"; fi; }

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query dpkg-parsechangelog ldd appstreamcli lintian \
  man zcat; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing: run tools/deps.sh"; exit 1; }
done

# The package as `cpack` makes it in the build tree, from the build tree's own configuration and
# install scripts, whatever the generator: only its output goes to the scratch folder. Like any
# install, cpack's leaves install_manifest.txt in the build tree, and under Make it first makes
# the preinstall target, which finds a finished build up to date.
# Built twice, to see that the same build gives the same bytes.
for out in out again; do
  if ! cpack --config "$config" -G DEB -B "$work/$out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
  fi
  debs=("$work/$out"/*.deb)
  [ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] ||
    { echo "FAIL: no single .deb: ${debs[*]}"; exit 1; }
  [ "$out" = again ] || sleep 1  # a time stamp taken from the clock would now differ
done
deb=$work/out/$(basename "${debs[0]}")
echo "built $(basename "$deb")"
check 'cmp -s "$deb" "${debs[0]}"' "packaging the same build twice gives the same bytes"

field() { dpkg-deb -f "$deb" "$1"; }
check '[ "$(field Package)" = marbelow ]' "the package is called marbelow"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  "$source/packaging/org.marbelow.Marbelow.metainfo.xml" | head -n 1)
check '[ "$(field Version)" = "$release" ]' \
  "the package version $(field Version) is the metainfo's latest release ($release)"
changelog_version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
check '[ "$(field Version)" = "$changelog_version" ]' \
  "the package version is the changelog's latest entry ($changelog_version)"

# Depends, one entry a line, each a list of alternatives without their versions.
depends=$(field Depends | tr ',' '\n' | sed 's/([^)]*)//g; s/ //g' | sed '/^$/d')
echo "Depends: $(field Depends)"
# An entry holds when one of its alternatives is a Debian package installed here: the narrow font
# has its own package on one release and lives in fonts-liberation on the other.
for entry in $depends; do
  check 'for name in ${entry//|/ }; do
      dpkg-query -W -f="\${Status}" "$name" 2> /dev/null | grep -q "install ok installed" && break
    done' "dependency $entry is a Debian package installed here"
done
root="$work/root"
dpkg-deb -x "$deb" "$root"
files=$(cd "$root" && find . -type f | sort)
expected=$(sort << 'EOF'
./usr/bin/marbelow
./usr/share/applications/org.marbelow.Marbelow.desktop
./usr/share/doc/marbelow/changelog.gz
./usr/share/doc/marbelow/copyright
./usr/share/icons/hicolor/128x128/apps/marbelow.png
./usr/share/man/fr/man1/marbelow.1.gz
./usr/share/man/man1/marbelow.1.gz
./usr/share/metainfo/org.marbelow.Marbelow.metainfo.xml
EOF
)
check '[ "$files" = "$expected" ]' \
  "the package holds the program, its desktop file, icon, metainfo, copyright, changelog, man pages"
[ "$files" = "$expected" ] || diff <(echo "$expected") <(echo "$files") || true
check 'cmp -s "$root/usr/share/icons/hicolor/128x128/apps/marbelow.png" "$source/assets/icon.png"' \
  "the icon is assets/icon.png"
check '[ -x "$root/usr/bin/marbelow" ]' "the program is executable"

# The libraries the program links, each resolved to the package that holds it on this release
# (names change between releases: libqt6core6 became libqt6core6t64), must be among the Depends.
firsts=$(sed 's/|.*//' <<< "$depends")
for lib in libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6 libjpeg.so.62 libpng16.so.16 \
  libgif.so.7 libc.so.6 libstdc++.so.6 libgcc_s.so.1; do
  path=$(ldd "$root/usr/bin/marbelow" | awk -v lib="$lib" '$1 == lib { print $3 }')
  owner=$( [ -n "$path" ] && dpkg-query -S "*/$(basename "$(dirname "$path")")/$lib" 2> /dev/null |
    sed -n 's/:.*//p' | head -n 1 || true)
  check '[ -n "$owner" ] && grep -qx "$owner" <<< "$firsts"' \
    "depends on ${owner:-the package of $lib}, which holds $lib here"
done

# What the desktop file names must be in the package: its command and its icon.
desktop="$root/usr/share/applications/org.marbelow.Marbelow.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
check '[ -n "$exec_name" ] && [ -x "$root/usr/bin/$exec_name" ]' \
  "Exec=$exec_name is the installed program"
check '[ -n "$icon_name" ] && [ -f "$root/usr/share/icons/hicolor/128x128/apps/$icon_name.png" ]' \
  "Icon=$icon_name is the installed icon"
# The tree check also matches the metainfo's launchable with the installed desktop file.
# No error and no warning; notes differ between appstream 0.16 and 1.0 and are let be.
if appstreamcli validate-tree --no-net --pedantic "$root" > "$work/tree.log" 2>&1 &&
  ! grep -Eq "^ *[EW]: " "$work/tree.log"; then
  ok "appstreamcli accepts the installed tree"
else
  cat "$work/tree.log"
  bad "appstreamcli accepts the installed tree"
fi

doc="$root/usr/share/doc/marbelow"
check 'cmp -s "$doc/copyright" "$source/packaging/copyright"' \
  "the copyright file is packaging/copyright"
check 'grep -qx "License: GPL-3+" "$doc/copyright" &&
  grep -q /usr/share/common-licenses/GPL-3 "$doc/copyright"' \
  "the copyright file gives GPL-3+ and points at Debian's copy of the licence"
check 'zcat "$doc/changelog.gz" | cmp -s - "$source/packaging/changelog"' \
  "zcat of the installed changelog.gz gives packaging/changelog"
# gzip -n leaves the name out and the time stamp at zero; -9 is marked by the extra flags byte.
for gz in "$doc/changelog.gz" "$root"/usr/share/man/man1/marbelow.1.gz \
  "$root"/usr/share/man/fr/man1/marbelow.1.gz; do
  header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
  check '[ "${header:0:8}" = 1f8b0800 ] && [ "${header:8:8}" = 00000000 ] &&
    [ "${header:16:2}" = 02 ]' \
    "${gz#"$root"} is compressed with gzip -9n (header $header)"
done
# man finds the pages where dpkg put them, in English and, for a French reader, in French; groff
# reads them without a complaint. MANPATH rather than -M: only a manual path looks into the
# language folders.
man_dir="$root/usr/share/man"
man_w() { MANPATH="$man_dir" LC_ALL=C.UTF-8 man "$@" -w marbelow; }
check '[ "$(man_w)" = "$man_dir/man1/marbelow.1.gz" ]' "man -w marbelow finds the English page"
check '[ "$(man_w -L fr)" = "$man_dir/fr/man1/marbelow.1.gz" ]' \
  "man -L fr -w marbelow finds the French page"
for page in "$man_dir/man1/marbelow.1.gz" "$man_dir/fr/man1/marbelow.1.gz"; do
  if rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2> "$work/man.log") &&
    [ ! -s "$work/man.log" ] && grep -q marbelow <<< "$rendered"; then
    ok "${page#"$root"} renders without a warning"
  else
    cat "$work/man.log"
    bad "${page#"$root"} renders without a warning"
  fi
done

ldd_out=$(ldd "$root/usr/bin/marbelow" 2>&1) && ldd_status=0 || ldd_status=$?
check '[ "$ldd_status" = 0 ] && ! grep -q "not found" <<< "$ldd_out"' \
  "every library of the installed program is found"
grep "not found" <<< "$ldd_out" || true

# Debian's package checker: no error and no warning, bar those the package itself overrides
# (lintian reads /usr/share/lintian/overrides/marbelow from the package), and no override that
# no longer matches anything.
lintian_status=0
lintian --fail-on error,warning --show-overrides --display-level '>=info' "$deb" \
  > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
check '[ "$lintian_status" = 0 ] && ! grep -Eq "(unused|mismatched)-override" "$work/lintian.log"' \
  "lintian finds no error and no warning"

if [ "$hardened" = ON ]; then
  # The pedantic tags name every hardening feature the binary lacks and the sections Debian's
  # own packages strip.
  lintian -I --pedantic "$deb" > "$work/pedantic.log" 2>&1 || true
  check '! grep -Eq "hardening-|binary-has-unneeded-section" "$work/pedantic.log"' \
    "the program is built with Debian's hardening and stripped as Debian strips"
  grep -E "hardening-|binary-has-unneeded-section" "$work/pedantic.log" || true
fi

exit "$fail"
