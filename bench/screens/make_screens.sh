#!/usr/bin/env bash
# Remakes the labelled screens of tests/data/screens: pages rendered by the
# browser at device scale 1 and 2 and the same saved as JPEG, terminals
# light and dark, dialogs. Each word's box is its ink (label.py). The pages
# named in ASIDE go to tests/data/screens/aside: nothing is tuned on them;
# those named in NEW go to tests/data/screens/new, made after the tuning
# and never looked at while tuning; those named in NEW2 go to
# tests/data/screens/new2, made when the new part became one to tune on.
#   make_screens.sh [NAME...]   only those pages, sessions and dialogs (all
#   without names); the others' pictures and labels stay as they are.
# Needs VELMORA_SCREENS_PKGS (scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/tests/data/screens
ASIDE="mail profile session2 dialog2"
NEW="webmail settings sheet editor session3 dialog3"
NEW2="tracker darkchat logs signup diff session4 dialog4"
ONLY=" $* "
work=$(mktemp -d)
trap 'kill ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
dest() {
  case " $ASIDE " in *" $1 "*) echo "$out/aside"; return ;; esac
  case " $NEW " in *" $1 "*) echo "$out/new"; return ;; esac
  case " $NEW2 " in *" $1 "*) echo "$out/new2"; return ;; esac
  echo "$out"
}
wanted() { [ "$ONLY" = "  " ] || case "$ONLY" in *" $1 "*) true ;; *) false ;; esac; }
mkdir -p "$out/aside" "$out/new" "$out/new2"
for d in "$out" "$out/aside" "$out/new" "$out/new2"; do touch "$d/labels.txt"; done
if [ "$ONLY" = "  " ]; then
  for d in "$out" "$out/aside" "$out/new" "$out/new2"; do : > "$d/labels.txt"; done
else
  # Each name's labels go before it is made anew.
  for name in $*; do
    d=$(dest "$name")
    grep -v -E "^(page-$name-s[12](-jpeg)?\.(png|jpg)|term-$name-[a-z]+-[0-9]+\.png|dialog-$name\.png) " "$d/labels.txt" > "$work/keep" || true
    cp "$work/keep" "$d/labels.txt"
  done
fi

browser=(chromium --headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --window-size=1280,720)
[ "$(id -u)" -eq 0 ] && browser+=(--no-sandbox)

qrencode -s 6 -m 1 -o "$here/pages/qr.png" "https://app.northwind.example/pair?code=K7QX2M9PWD4L"
for page in "$here"/pages/*.html; do
  name=$(basename "$page" .html)
  wanted "$name" || continue
  d=$(dest "$name")
  for s in 1 2; do
    n=page-$name-s$s
    "${browser[@]}" --user-data-dir="$work/u1" --force-device-scale-factor=$s --screenshot="$work/$n.png" "file://$page" 2>/dev/null
    "${browser[@]}" --user-data-dir="$work/u2" --force-device-scale-factor=$s --screenshot="$work/$n-blank.png" "file://$page?blank" 2>/dev/null
    "${browser[@]}" --user-data-dir="$work/u3" --force-device-scale-factor=$s --dump-dom "file://$page?boxes" 2>/dev/null |
      sed -n 's/.*<pre id="velmora-boxes"[^>]*>\(.*\)<\/pre>.*/\1/p' | sed 's/&amp;/\&/g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g' > "$work/$n.json"
    cp "$work/$n.png" "$d/$n.png"
    # Shared the way screenshots are: as JPEG.
    convert "$work/$n.png" -quality 80 "$d/$n-jpeg.jpg"
    /usr/bin/python3 "$here/label.py" boxes "$work/$n.png" "$work/$n-blank.png" "$work/$n.json" $s "$n.png" >> "$d/labels.txt"
    /usr/bin/python3 "$here/label.py" boxes "$work/$n.png" "$work/$n-blank.png" "$work/$n.json" $s "$n-jpeg.jpg" >> "$d/labels.txt"
  done
done

# Terminals and dialogs in a private X server of their own, wider than any
# terminal: a window cut at the screen's edge would be labelled by cells
# narrower than its own.
display=:$((70 + RANDOM % 200))
Xvfb "$display" -screen 0 2560x1440x24 -nolisten tcp &
xvfb=$!
sleep 1
export DISPLAY=$display
shot() {  # shot WINDOW-NAME FILE: the window, by its title
  local id
  for _ in $(seq 50); do id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && break; sleep 0.1; done
  sleep 0.8
  import -window "$id" "$2"
}
# A terminal line must fit its 130 columns: a wrapped line would be
# labelled where it is not.
# session FONT THEME:BG:FG... : each terminal's font and colour schemes.
terminal() {
  local session=$1 font=$2 d theme size bg fg n f term target w h
  shift 2
  wanted "$session" || return 0
  d=$(dest "$session")
  sed 's/[^ ]/ /g' "$here/term-$session.txt" > "$work/blank.txt"
  for scheme in "$@"; do
    IFS=: read -r theme size bg fg <<< "$scheme"
    n=term-$session-$theme-$size
    for f in "$here/term-$session.txt" "$work/blank.txt"; do
      xterm -T "$n" -b 2 -geometry 130x14+0+0 -fa "$font" -fs "$size" -bg "$bg" -fg "$fg" \
        -e sh -c "cat '$f'; printf '\033[?25l'; sleep 30" &
      term=$!
      [ "$f" = "$work/blank.txt" ] && target=$work/$n-blank.png || target=$work/$n.png
      shot "$n" "$target"
      kill $term
      wait $term 2>/dev/null || true
    done
    read -r w h < <(/usr/bin/python3 -c "from PIL import Image; print(*Image.open('$work/$n.png').size)")
    cp "$work/$n.png" "$d/$n.png"
    /usr/bin/python3 "$here/label.py" cells "$work/$n.png" "$work/$n-blank.png" "$here/term-$session.txt" \
      "$(/usr/bin/python3 -c "print(($w-4)/130)")" "$(/usr/bin/python3 -c "print(($h-4)/14)")" 2 $((size * 96 / 72)) "$n.png" >> "$d/labels.txt"
  done
}
for session in session1 session2; do
  terminal $session 'DejaVu Sans Mono' light:11:white:black light:14:white:black dark:11:'#1d1f21':'#c5c8c6' \
    dark:14:'#1d1f21':'#c5c8c6'
done
terminal session3 'Liberation Mono' dark:12:'#002b36':'#839496' light:13:'#fdf6e3':'#657b83'
terminal session4 'Noto Mono' dark:9:'#300a24':'#eeeeec' light:16:'#ffffdd':'#1c3a70'
dialog() {  # dialog NAME TEXT(markup)
  local n=$1 text=$2 d
  wanted "$n" || return 0
  d=$(dest "$n")
  for v in shown blank; do
    local t=$text
    [ $v = blank ] && t=$(printf '%s' "$text" | sed 's/<span \([^>]*\)>/<span \1 alpha="1">/g; s/^/<span alpha="1">/; s/$/<\/span>/')
    # The button's text is a word too: blank, its label is a space.
    local ok=OK
    [ $v = blank ] && ok=' '
    zenity --info --title "$n" --width 460 --ok-label "$ok" --text "$t" &
    local z=$!
    [ $v = blank ] && shot "$n" "$work/$n-blank.png" || shot "$n" "$work/$n.png"
    kill $z; wait $z 2>/dev/null || true
  done
  cp "$work/$n.png" "$d/dialog-$n.png"
  /usr/bin/python3 "$here/label.py" split "$work/$n.png" "$work/$n-blank.png" 13 "dialog-$n.png" >> "$d/labels.txt"
}
dialog dialog1 'The backup key for <b>oskar.brandt@northwind.example</b> is
<span foreground="#8a8f98">R7K2-XQ9M-4TWP-88LC</span>
Keep it somewhere safe. Support: +44 20 7946 0958'
dialog dialog2 'Connected to <b>Northwind-Guest</b> as lena.moreau
<span foreground="#999999" size="small">IP 192.168.1.23 · gateway 192.168.1.1 · session 7f3e9a1c5b2d</span>
Password saved: vX9!kLm2qR'
dialog dialog3 'Signing in to <b>vpn.northwind.example</b> failed for user <i>h.lindqvist</i>
<span foreground="#8a8f98" size="small">Error 0x80070005 · client 10.8.0.14 · ticket 5f2a91c07e3d</span>
Call the service desk on 0800 123 4567 and quote PIN 66170.'
# Lines apart: the labeller tells lines by the blank rows between them.
dialog dialog4 '<big>Token created for <b>release-bot</b></big>

Copy it now, it is shown once: <tt>glpat-Xr7Kq2Wm9Zt4Lp8Vn3Yb</tt>

<span foreground="#777777" size="x-small">Expires 2027-03-31 · scope api, write_repository · owner noah.schmidt@post.example</span>'
wc -l "$out/labels.txt" "$out/aside/labels.txt" "$out/new/labels.txt" "$out/new2/labels.txt"
