#!/usr/bin/env bash
# The Wine environment of the zeb tests.
#   wineenv.sh start STATE PACKAGE   create the prefix once (kept in STATE/prefix), start one
#                                    Xvfb display and one persistent wineserver, map PACKAGE as P:
#   wineenv.sh run STATE CMD...      run CMD (an .exe goes through wine64) in that environment
#   wineenv.sh stop STATE            stop the wineserver and the display
set -euo pipefail
cmd=$1 state=$2
shift 2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  DISPLAY= "$wine" wineboot -i >"$state/wineboot.log" 2>&1
  # Without a window manager a managed window makes every dialog end wait two seconds.
  DISPLAY= "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$state/wineboot.log" 2>&1
  "$wineserver" -w
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$state/prefix.stamp"
}

case $cmd in
start)
  package=$1
  mkdir -p "$state"
  [ -f "$state/prefix.stamp" ] || make_prefix
  # A display left over from an interrupted run of this build tree is ours: end it.
  if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/display" "$state/xvfb.pid"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    </dev/null >"$state/xvfb.log" 2>&1 3>"$state/display" &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
  [ -s "$state/display" ] || { echo "Xvfb did not start"; cat "$state/xvfb.log"; exit 1; }
  export DISPLAY=:$(tr -d '\n' <"$state/display")
  setsid "$wineserver" -p </dev/null >/dev/null 2>&1 || true
  ln -sfn "$package" "$WINEPREFIX/dosdevices/p:"
  # Start the Wine desktop services once, so the tests do not pay for it.
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  echo "Wine ready on display $DISPLAY"
  ;;
run)
  export DISPLAY=:$(tr -d '\n' <"$state/display")
  if [[ $1 == *.exe ]]; then exec "$wine" "$@"; fi
  exec "$@"
  ;;
stop)
  "$wineserver" -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/xvfb.pid" "$state/display"
  ;;
*)
  echo "usage: wineenv.sh start|run|stop STATE ..." >&2
  exit 2
  ;;
esac
