#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch
# root (never into the system) and checks what a user gets: the dependencies,
# the desktop entry, the icons, the manual page, the HTML manual, and both
# programs running from there.  Usage: PackageTest.sh BUILD_DIR EXIT_DRIVER
set -euo pipefail
build=$1
exit_driver=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(echo "$work"/out/klystron_*.deb)
[ -f "$deb" ] || fail "no package in $work/out"

# Depends from the shared libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Debian's own checks of a package: no error (warnings are told).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
grep '^W: ' "$work/lintian.log" >&2 || true

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
[ -x "$bin/klystron" ] && [ -x "$bin/klystron-batch" ] || fail "programs missing"
# Nothing of the build tree is looked up at run time.
if readelf -d "$bin/klystron" "$bin/klystron-batch" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "run path into the build folder"
fi

entry="$root/usr/share/applications/klystron.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Name\[ru\]=Группирование электронов в клистроне' "$entry" || fail "Russian name"
grep -qx 'Name=Klystron Bunching' "$entry" || fail "English name (the default)"
grep -qx 'Categories=Science;Physics;Education;' "$entry" || fail "categories"
grep -qx 'Icon=klystron' "$entry" || fail "icon name"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/klystron.png"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done

page="$root/usr/share/man/man1/klystron-batch.1.gz"
gzip -t "$page" || fail "manual page not gzipped"
[ -s "$root/usr/share/doc/klystron/copyright" ] || fail "no copyright file"
# The window's F1 opens the HTML manual, pictures beside it.
manual="$root/usr/share/doc/klystron/manual"
for file in README.html window.html project.html images/window.png; do
    [ -s "$manual/$file" ] || fail "manual lacks $file"
done
shown=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l"
for option in --particles --plasma-freq --csv --threads --version; do
    grep -q -- "$option" <<<"$shown" || fail "manual page lacks $option"
done
grep -q "ПАРАМЕТРЫ" <<<"$shown" || fail "the default manual page is not Russian"
# The English page is the one man finds for an English locale; the Russian
# one stays the page of Russian and C locales.
en_page="$root/usr/share/man/en/man1/klystron-batch.1.gz"
shown=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$en_page" 2>&1) || fail "man -l (English)"
grep -q "OPTIONS" <<<"$shown" && grep -q "number of large particles" <<<"$shown" ||
    fail "the English manual page is not English"
for locale in en_US.UTF-8:/en/man1 ru_RU.UTF-8:/man1 C.UTF-8:/man1; do
    found=$(env -u LANGUAGE -u LC_MESSAGES LC_ALL="${locale%%:*}" MANPATH="$root/usr/share/man" \
            man -w klystron-batch 2>&1) || fail "man -w under ${locale%%:*}: $found"
    [ "$found" = "$root/usr/share/man${locale#*:}/klystron-batch.1.gz" ] ||
        fail "man under ${locale%%:*} finds $found"
done

# The batch program from the scratch root: its version and a small run.
[ "$("$bin/klystron-batch" --version)" = "klystron-batch $(cat "$(dirname "$0")/../../VERSION")" ] ||
    fail "--version"
"$bin/klystron-batch" --quiet --points 10 --csv "$work/run.csv" || fail "batch run"
[ "$(wc -l <"$work/run.csv")" -eq 11 ] || fail "CSV rows: $(wc -l <"$work/run.csv")"
head -1 "$work/run.csv" | grep -q '^row,z,output_factor,I1,' || fail "CSV header"

# The Python module (when the build has it) in Debian's folder, importable
# from there with the batch program's version.
if [ -f "$build/python/klystron/__init__.py" ]; then
    grep -q "\bpython3-numpy\b" <<<"$depends" || fail "Depends lacks python3-numpy: $depends"
    site="$root/usr/lib/python3/dist-packages"
    ls "$site"/klystron/_core.*.so >/dev/null 2>&1 || fail "no klystron._core in $site"
    shown=$(cd "$work" && PYTHONPATH="$site" /usr/bin/python3 -c \
            'import klystron; print(klystron.__file__); print(klystron.__version__)') ||
        fail "import klystron"
    [ "$shown" = "$site/klystron/__init__.py
$("$bin/klystron-batch" --version | cut -d' ' -f2)" ] || fail "module: $shown"
fi

# The window from the scratch root, offscreen: it calculates, shows its graph
# and ends with the Exit button's code (1004, of which the process keeps 236).
# The driver is preloaded into the program only, not into timeout.  Under
# AddressSanitizer it comes before the runtime the program links; it is built
# with that same runtime, so the order is harmless.
set +e
shown=$(timeout 60 env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$exit_driver" KLYSTRON_TEST_DRIVE=exit \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$bin/klystron" 2>&1)
status=$?
set -e
[ "$status" -eq 236 ] || fail "window exit status $status: $shown"
grep -qx 'title=Фазовые траектории' <<<"$shown" || fail "window title: $shown"
grep -qx 'status=Готово' <<<"$shown" || fail "window status: $shown"
echo "package $(basename "$deb") installs into a scratch root and both programs run"
