#!/usr/bin/env bash
# The menu bar as a person meets it, on a real X server: the program starts
# with a fresh home folder and the sample document, its test driver tells
# where each menu title lies on the screen, and xdotool clicks each title's
# centre with the window 800 and then 1600 pixels wide. A title counts as
# working when the screen under it changes (its menu dropped down) and comes
# back once Escape closes the menu. Every check prints "ok" or "FAIL"; the
# last line counts them.
#
# Usage: menu_clicks.sh <program> <sample.pdf>
# Skips (exit 77) when xvfb-run, xdotool or ImageMagick is missing, unless
# QUARN_REQUIRE_ORACLES=1, which makes that a failure.
set -u
program=$1
sample=$2

for tool in xvfb-run xdotool import compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "${QUARN_REQUIRE_ORACLES:-0}" = 1 ]; then
      echo "FAIL  $tool is missing, and QUARN_REQUIRE_ORACLES is set (scripts/install-deps installs it)"
      exit 1
    fi
    echo "skipped: $tool is missing"
    exit 77
  fi
done

# The checks run inside a private X server of their own.
if [ "${QUARN_MENU_CLICKS_SERVER:-}" != 1 ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env QUARN_MENU_CLICKS_SERVER=1 bash "$(readlink -f "$0")" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME QT_QPA_PLATFORM

passed=0
failed=0
check() { # check <name> <status> <detail>
  if [ "$2" = 0 ]; then echo "ok    $1"; passed=$((passed + 1)); else echo "FAIL  $1: $3"; failed=$((failed + 1)); fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit $?
}

# The driver answers where the titles are, then keeps the program running
# (events and all) while the clicks go on; the script ends it.
printf '%s\n' menu-titles toolbar-icons "sleep 600000" quit > "$work/script"
QUARN_TEST_DRIVER=$work/script "$program" "$sample" > "$work/answers" 2> "$work/errors" &
pid=$!

# wait_for <seconds> <command...>: runs the command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}
answered() { grep -q '^icons ' "$work/answers"; }
wait_for 60 answered
check "the driver answers" $? "$(cat "$work/answers" "$work/errors" | tail -5)"
[ "$failed" = 0 ] || finish
window=$(xdotool search --onlyvisible --class quarn 2>/dev/null | head -1)
[ -n "$window" ]; check "the main window is on the screen" $? "no window of class quarn"
[ "$failed" = 0 ] || finish

grep -q '^icons [0-9]* 0$' "$work/answers"
check "every tool-bar button has an icon" $? "$(grep '^icons' "$work/answers")"
menus=$(grep '^menus ' "$work/answers")
titles=(${menus#menus })
[ ${#titles[@]} = 9 ]; check "nine menu titles" $? "$menus"
case $menus in *'!'*) check "no title is covered" 1 "$menus" ;; *) check "no title is covered" 0 "" ;; esac

# shot <file> <x> <y>: the screen's area under a title (where its menu drops).
shot() { import -window root -crop 220x160+$(($2 - 30))+$(($3 + 16)) +repage "$1" 2>/dev/null; }
# differs <a> <b>: more than 300 pixels differ.
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" -gt 300 ] 2>/dev/null; }
opened() { shot "$work/now.png" "$x" "$y" && differs "$work/closed.png" "$work/now.png"; }
closed() { shot "$work/now.png" "$x" "$y" && ! differs "$work/closed.png" "$work/now.png"; }
laid_out() { [ "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')" = "$width" ]; }

for width in 800 1600; do
  xdotool windowsize "$window" "$width" 700
  wait_for 10 laid_out; check "the window is $width pixels wide" $? "$(xdotool getwindowgeometry "$window")"
  # Let the bars settle into the new width before the first picture.
  sleep 0.5
  count=0
  for title in "${titles[@]}"; do
    name=${title%%=*}
    at=${title#*=}
    x=${at%,*}
    y=${at#*,}
    y=${y%!}
    xdotool mousemove "$x" "$y"
    shot "$work/closed.png" "$x" "$y"
    xdotool click 1
    if wait_for 10 opened; then
      count=$((count + 1))
    else
      echo "      $name at $x,$y did not open at $width pixels"
    fi
    xdotool key Escape
    wait_for 10 closed || { xdotool key Escape; wait_for 5 closed; }
  done
  [ "$count" = 9 ]; check "clicking each title's centre opens its menu at $width pixels ($count of 9)" $? "$count of 9"
done
finish
