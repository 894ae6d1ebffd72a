#!/usr/bin/env bash
# An installed program finds its icons: `cmake --install` of the build tree
# into a private prefix, then the installed program (offscreen, fresh home)
# answers its test driver's toolbar-icons with no button left without an
# icon; the desktop entry and the program's icon are where a desktop looks.
#
# Usage: install_check.sh <build tree>
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { # check <name> <status> <detail>
  if [ "$2" = 0 ]; then echo "ok    $1"; passed=$((passed + 1)); else echo "FAIL  $1: $3"; failed=$((failed + 1)); fi
}
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1
check "cmake --install" $? "$(tail -3 "$work/install.log")"
[ -s "$work/prefix/share/quarn/icons/tool-hand.svg" ] && [ ! -e "$work/prefix/share/quarn/icons/make_svg_icons.py" ]
check "the program's own icons are installed with its data, their generator is not" $? \
  "$(ls "$work/prefix/share/quarn/icons" 2>&1 | head -5)"
entry=$work/prefix/share/applications/quarn.desktop
grep -q '^Exec=quarn %f$' "$entry" 2>/dev/null && grep -q '^MimeType=application/pdf;$' "$entry"
check "the desktop entry opens PDF files with the program" $? "$(cat "$entry" 2>&1)"
[ -s "$work/prefix/share/icons/hicolor/scalable/apps/quarn.svg" ]
check "the program's icon is in the hicolor theme" $? "$(ls -R "$work/prefix/share/icons" 2>&1)"
mkdir -p "$work/home"
printf '%s\n' toolbar-icons quit > "$work/script"
(cd "$work" && HOME=$work/home QT_QPA_PLATFORM=offscreen QUARN_TEST_DRIVER=$work/script \
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME "$work/prefix/bin/quarn" > "$work/answers" 2> "$work/errors")
grep -q '^icons [1-9][0-9]* 0$' "$work/answers"
check "the installed program finds every tool-bar icon" $? "$(cat "$work/answers"; tail -3 "$work/errors")"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
