#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION
# Builds the Debian package with CPack from BUILD_DIR, unpacks it into a
# temporary root (dpkg -x), and checks it the way a fresh machine sees it:
# the programs run from there, the desktop entry and the AppStream data pass
# the desktop's validators and agree with each other, every icon size is
# there, the library packages are declared, and nothing else is shipped.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one package, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
root="$work/root"
dpkg -x "$deb" "$root"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = korvel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libc6; do
    grep -Eq "(^|, )$lib[a-z0-9]* " <<<"$depends" || fail "Depends lacks $lib"
done

# The programs run from the unpacked root.
app="$root/usr/share/applications/org.korvel.Korvel.desktop"
meta="$root/usr/share/metainfo/org.korvel.Korvel.metainfo.xml"
[ -x "$root/usr/bin/korvel" ] || fail "usr/bin/korvel missing"
if ! help=$("$root/usr/bin/korvel-cut" --help 2>&1); then
    fail "korvel-cut --help exits with an error"
fi
grep -q "korvel-cut" <<<"$help" || fail "korvel-cut --help says nothing about korvel-cut"
if ! help=$("$root/usr/bin/korvel-join" --help 2>&1); then
    fail "korvel-join --help exits with an error"
fi
grep -q "korvel-join" <<<"$help" || fail "korvel-join --help says nothing about korvel-join"
! file "$root/usr/bin/korvel" | grep -q "not stripped" || fail "korvel is not stripped"

# Desktop entry and AppStream data: valid, and pointing at each other, at
# the program and at the icon.
out=$(desktop-file-validate "$app" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$meta" >"$work/as.log" 2>&1 || { cat "$work/as.log"; fail "appstreamcli validate"; }
key() { grep -m1 "^$1=" "$app" | cut -d= -f2-; }
[ "$(key Exec)" = "korvel %F" ] || fail "Exec is '$(key Exec)'"
[ "$(key MimeType)" = "image/jpeg;image/bmp;image/png;image/tiff;image/webp;" ] || fail "MimeType is '$(key MimeType)'"
[ "$(key Categories)" = "Graphics;" ] || fail "Categories is '$(key Categories)'"
grep -q '^Name\[zh_CN\]=' "$app" || fail "no Chinese name"
icon=$(key Icon)
grep -q "<launchable type=\"desktop-id\">$(basename "$app")</launchable>" "$meta" || fail "metainfo launches another desktop entry"
grep -q "<id>${icon}</id>" "$meta" || fail "metainfo id differs from the icon name $icon"
grep -q "<release version=\"$version\"" "$meta" || fail "metainfo has no release $version"
grep -q '<description>' "$meta" && grep -q '<p xml:lang="zh_CN">' "$meta" || fail "metainfo lacks a Chinese description"

grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta" || fail "metainfo names no project license"
grep -q '^License: GPL-3.0-or-later' "$root/usr/share/doc/korvel/copyright" 2>/dev/null || fail "no GPL-3.0-or-later copyright file"
# Read whole first: grep -q stops at its match, and the rest of the help
# written into the closed pipe would fail the pipeline under pipefail.
help_en=$(KORVEL_LANG=en "$root/usr/bin/korvel-cut" --help 2>&1 || true)
grep -q '^Usage: korvel-cut' <<<"$help_en" || fail "the installed korvel-cut finds no English translation"

hicolor="$root/usr/share/icons/hicolor"
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
    png="$hicolor/${size}x${size}/apps/$icon.png"
    file "$png" 2>/dev/null | grep -q "PNG image data, $size x $size," || fail "icon $png is not a ${size}px PNG"
done

# The package holds exactly what `cmake --install` installs, and that is
# the programs, the desktop entry, the AppStream data, the icons, the
# translations and the copyright file.
cmake --install "$build" --prefix "$work/plain/usr" >/dev/null
packed=$(cd "$root" && find . -type f | sort)
installed=$(cd "$work/plain" && find . -type f | sort)
[ "$packed" = "$installed" ] || fail "package and cmake --install differ: $(diff <(echo "$packed") <(echo "$installed") | grep '^[<>]')"
extra=$(grep -Ev '^\./usr/bin/korvel(-cut|-join)?$|^\./usr/share/(applications|metainfo|icons/hicolor|korvel/translations)/|^\./usr/share/doc/korvel/copyright$' <<<"$packed" || true)
[ -z "$extra" ] || fail "unexpected files in the package: $extra"

[ "$failures" -eq 0 ] || exit 1
echo "package: ok"
