#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop sees
# of it: the desktop entry and the AppStream metadata pass their validators,
# the entry starts the installed program with the chosen file (%f), the
# metadata names the same picture types as the entry, and the icon exists in
# every size, as a picture of that size.
# Usage: metadata_check.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?usage: $0 BUILD_DIR}
ID=example.velmora.Velmora
for tool in desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
PREFIX=$(mktemp -d /tmp/velmora-install.XXXXXX)
trap 'rm -rf "$PREFIX"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
DESKTOP=$PREFIX/share/applications/$ID.desktop
METAINFO=$PREFIX/share/metainfo/$ID.metainfo.xml
[ -x "$PREFIX/bin/velmora" ] || fail "bin/velmora not installed"
[ -f "$DESKTOP" ] || fail "desktop entry not installed"
[ -f "$METAINFO" ] || fail "metainfo not installed"

echo "desktop-file-validate $DESKTOP"
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate"
echo "appstreamcli validate --no-net $METAINFO"
appstreamcli validate --no-net "$METAINFO" || fail "appstreamcli validate"
# The whole tree: the metadata's launchable must be the installed entry.
echo "appstreamcli validate-tree --no-net $PREFIX"
appstreamcli validate-tree --no-net "$PREFIX" || fail "appstreamcli validate-tree"

key() { sed -n "s/^$1=//p" "$DESKTOP" | head -n 1; }
[ "$(key Exec)" = "velmora %f" ] || fail "Exec is '$(key Exec)', not 'velmora %f'"
[ "$(key TryExec)" = "" ] || [ "$(key TryExec)" = velmora ] || fail "TryExec names another program"
icon=$(key Icon)

entry_types=$(key MimeType | tr ';' '\n' | sed '/^$/d' | sort)
meta_types=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$METAINFO" | sort)
[ -n "$entry_types" ] || fail "the desktop entry lists no MimeType"
[ "$entry_types" = "$meta_types" ] || fail "MimeType ($entry_types) and the metainfo's mediatypes ($meta_types) differ"
grep -q "<binary>velmora</binary>" "$METAINFO" || fail "metainfo does not name the program"

sizes=0
for size in 16 24 32 48 64 128 256; do
  png=$PREFIX/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}x${size} icon '$icon'"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
  sizes=$((sizes + 1))
done
echo "metadata_check: ok ($sizes icon sizes, types: $(echo $entry_types))"
