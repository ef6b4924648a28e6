#!/usr/bin/env bash
# Makes tests/data/private/PART (new2 or new3): screens of private details
# made apart from the rest (new2 measured once before it was tuned on, new3
# never looked at while tuning), made the way tests/data/screens is
# (bench/screens/label.py labels each word by its ink): pages rendered by
# the browser at device scale 1 and 2 and the same as JPEG, terminals in
# other fonts, sizes and colours, some also as JPEG.
#   make_part.sh new2|new3
# Needs VELMORA_SCREENS_PKGS (scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
label=$root/bench/screens/label.py
part=${1:?which part: new2 or new3}
case $part in
  new2) pages=$here/pages ;;
  new3) pages=$here/pages3 ;;
  *) echo "no such part: $part" >&2; exit 2 ;;
esac
out=$root/tests/data/private/$part
work=$(mktemp -d)
trap 'kill ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.jpg
: > "$out/labels.txt"

browser=(chromium --headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --window-size=1280,720)
[ "$(id -u)" -eq 0 ] && browser+=(--no-sandbox)

for page in "$pages"/*.html; do
  name=$(basename "$page" .html)
  for s in 1 2; do
    n=page-$name-s$s
    "${browser[@]}" --user-data-dir="$work/u1" --force-device-scale-factor=$s --screenshot="$work/$n.png" "file://$page" 2>/dev/null
    "${browser[@]}" --user-data-dir="$work/u2" --force-device-scale-factor=$s --screenshot="$work/$n-blank.png" "file://$page?blank" 2>/dev/null
    "${browser[@]}" --user-data-dir="$work/u3" --force-device-scale-factor=$s --dump-dom "file://$page?boxes" 2>/dev/null |
      sed -n 's/.*<pre id="velmora-boxes"[^>]*>\(.*\)<\/pre>.*/\1/p' | sed 's/&amp;/\&/g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g' > "$work/$n.json"
    cp "$work/$n.png" "$out/$n.png"
    # Shared as JPEG, at a lower quality than tests/data/screens uses.
    convert "$work/$n.png" -quality 70 "$out/$n-jpeg.jpg"
    /usr/bin/python3 "$label" boxes "$work/$n.png" "$work/$n-blank.png" "$work/$n.json" $s "$n.png" >> "$out/labels.txt"
    /usr/bin/python3 "$label" boxes "$work/$n.png" "$work/$n-blank.png" "$work/$n.json" $s "$n-jpeg.jpg" >> "$out/labels.txt"
  done
done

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
# terminal SESSION FONT THEME:SIZE:BG:FG[:jpeg]...
terminal() {
  local session=$1 font=$2 theme size bg fg jpeg n f term target w h
  shift 2
  sed 's/[^ ]/ /g' "$here/term-$session.txt" > "$work/blank.txt"
  for scheme in "$@"; do
    IFS=: read -r theme size bg fg jpeg <<< "$scheme"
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
    local cw ch
    cw=$(/usr/bin/python3 -c "print(($w-4)/130)")
    ch=$(/usr/bin/python3 -c "print(($h-4)/14)")
    cp "$work/$n.png" "$out/$n.png"
    /usr/bin/python3 "$label" cells "$work/$n.png" "$work/$n-blank.png" "$here/term-$session.txt" \
      "$cw" "$ch" 2 $((size * 96 / 72)) "$n.png" >> "$out/labels.txt"
    if [ "$jpeg" = jpeg ]; then
      convert "$work/$n.png" -quality 75 "$out/$n-jpeg.jpg"
      /usr/bin/python3 "$label" cells "$work/$n.png" "$work/$n-blank.png" "$here/term-$session.txt" \
        "$cw" "$ch" 2 $((size * 96 / 72)) "$n-jpeg.jpg" >> "$out/labels.txt"
    fi
  done
}
if [ "$part" = new2 ]; then
  terminal ops 'Noto Sans Mono' light:10:'#ffffff':'#303030' dark:16:'#282a36':'#f8f8f2':jpeg
  terminal notes 'Nimbus Mono PS' dark:12:'#0c2b1c':'#9fe2b0' light:13:'#ffffea':'#202020':jpeg
else
  terminal build 'Liberation Mono' dark:15:'#300a24':'#eeeeec':jpeg light:9:'#f6f6f6':'#2e3436' \
    dark:11:'#000000':'#aaaaaa'
fi
wc -l "$out/labels.txt"
