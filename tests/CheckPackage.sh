#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as a distribution would: its files, its
# dependencies, lintian (errors fail), the AppStream metainfo, and the packaged program run from a scratch root.
#   CheckPackage.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/out/taliska-updater_*_amd64.deb)

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/taliska-updater ./lib/udev/rules.d/70-taliska-updater.rules \
    ./usr/share/applications/taliska-updater.desktop ./usr/share/icons/hicolor/256x256/apps/taliska-updater.png \
    ./usr/share/metainfo/example.velm.TaliskaUpdater.metainfo.xml ./usr/share/man/man1/taliska-updater.1.gz \
    ./usr/share/doc/taliska-updater/copyright ./usr/share/doc/taliska-updater/changelog.Debian.gz \
    ./usr/share/doc/taliska-updater/LICENSE.OpenSans.txt ./usr/share/fwupd/quirks.d/taliska-updater.quirk; do
    grep -qxF "$f" <<<"$files" || fail "not in the package: $f"
done
# Every catalogue of the program's texts.
for lang in $(cat "$(dirname "$0")/../po/LINGUAS"); do
    f=./usr/share/locale/$lang/LC_MESSAGES/taliska-updater.mo
    grep -qxF "$f" <<<"$files" || fail "not in the package: $f"
done

depends=$(dpkg-deb -f "$deb" Depends)
# The firmware service's quirk is left for it, never asked for.
grep -q fwupd <<<"$depends $(dpkg-deb -f "$deb" Recommends 2>/dev/null)" && fail "the package depends on fwupd"

for lib in libsdl2-2.0-0 libusb-1.0-0 libfreetype6 libjpeg62-turbo libpng16-16 libc6; do
    grep -q "$lib" <<<"$depends" || fail "no dependency on $lib: $depends"
done
# A unit plugged in already gets the udev rule's rights when the package is installed.
dpkg-deb -e "$deb" "$work/control"
grep -q 'udevadm trigger' "$work/control/postinst" || fail "the postinst does not apply the udev rule"

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian: $(cat "$work/lintian.txt")"

dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.velm.TaliskaUpdater.metainfo.xml" \
    >"$work/appstream.txt" 2>&1 || fail "appstream: $(cat "$work/appstream.txt")"
gzip -t "$work/root/usr/share/man/man1/taliska-updater.1.gz" || fail "man page"
# The menu entry carries its translations, one per catalogue.
for lang in $(cat "$(dirname "$0")/../po/LINGUAS"); do
    grep -q "^Comment\[$lang\]=" "$work/root/usr/share/applications/taliska-updater.desktop" ||
        fail "the menu entry has no Comment[$lang]"
done
# So does the software centre's description: its summary and its first paragraph in every language.
for lang in $(cat "$(dirname "$0")/../po/LINGUAS"); do
    for element in summary p; do
        grep -q "<$element xml:lang=\"$lang\">" "$work/root/usr/share/metainfo/example.velm.TaliskaUpdater.metainfo.xml" ||
            fail "the metainfo has no $element in $lang"
    done
done
# The installed program finds the installed catalogues, wherever the prefix is.
# (Read whole before grep: grep -q leaves early, and the writer's SIGPIPE would fail the pipeline.)
said=$(TALISKA_DEBUG=all "$work/root/usr/bin/taliska-updater" --version 2>&1)
grep -qF "catalogues from $work/root/usr/share/locale" <<<"$said" ||
    fail "the packaged program does not take its catalogues from $work/root/usr/share/locale: $said"
man=$(zcat "$work/root/usr/share/man/man1/taliska-updater.1.gz")
grep -q '^\.SH "\?NAME' <<<"$man" || fail "man page without NAME"

version=$("$work/root/usr/bin/taliska-updater" --version)
[[ $version == "Taliska+ Updater 1.0.0 (R279)" ]] || fail "--version: $version"
list=$("$work/root/usr/bin/taliska-updater" --list --simulate)
[[ $(sed -n 2p <<<"$list") == application* ]] || fail "--list: $list"
echo "the package builds, passes lintian and appstreamcli, and its program runs"
