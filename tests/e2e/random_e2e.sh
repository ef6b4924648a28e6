#!/usr/bin/env bash
# A randomized run: the program in a real X server takes a few hundred
# random actions (drags, clicks, right-click menu choices, Ctrl+Z/Y/C/V,
# typed zooms, the wheel, the blur level dialog, Edit menu choices) from a
# seed it prints. At the end it must still answer, its memory must not have
# grown past a bound, and undoing everything must bring back the picture it
# holds unchanged (checked through a copy of the finished picture).
#   RANDOM_ACTIONS=3000 RANDOM_SEED=1234 tests/e2e/random_e2e.sh build/velmora build/tests/velmora_imgtool
. "$(dirname "$0")/lib.sh"
start_x

ACTIONS=${RANDOM_ACTIONS:-200}
SEED=${RANDOM_SEED:-$(( $(date +%s) % 100000 ))}
# Growth of resident memory allowed over the run (KiB): the blur cache, the
# history's frames and the allocator's own slack, far below a leak per action.
GROWTH_LIMIT_KIB=${RANDOM_GROWTH_LIMIT_KIB:-600000}
echo "random_e2e: seed $SEED, $ACTIONS actions"
RANDOM=$SEED

W=400 H=300
img make $W $H "$E2E_TMP/photo.png"
cp "$E2E_TMP/photo.png" "$E2E_TMP/baseline.png"
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
photo_shown() {
  shot "$E2E_TMP/start.png"
  read -r PX PY < <(img find "$E2E_TMP/start.png" "$E2E_TMP/photo.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the photo shown at 100 %" photo_shown
COPY_FILE=$XDG_RUNTIME_DIR/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.$APP_PID.tmp.png
ZOOM_BOX_X=70 ZOOM_BOX_Y=72
rss_start=$(app_rss_kib)

# The numbers are drawn in this shell, never in a $(...): bash seeds each
# subshell's RANDOM afresh, and the seed would not replay the run.
rnd() { R=$((RANDOM % $1)); }
# A point over the photo or just around it, in X and Y.
pt() { X=$((PX - 40 + RANDOM % (W + 80))); Y=$((PY - 40 + RANDOM % (H + 80))); }
# A spot of the view below the photo, to take the keyboard back from the
# zoom box or a button (a click there may grab an edge; that is an edit too).
view_focus() { x mousemove $((PX + W / 2)) $((PY + H + 60)) click 1; }
title() { xdotool getwindowname "$win" 2>/dev/null || true; }
# Returns once the program has handled all input sent so far: a menu it
# opens and closes comes after everything before it.
sync_app() {
  focus "$win"
  open_menu alt+f
  x key Escape
  wait_for "$E2E_LIMIT" "the File menu to close" at_most_windows 1
}
# Closes whatever an action left open (a menu, a message box, a dialog).
settle() {
  local n
  for n in 1 2 3; do
    if [ "$(window_count)" -le 1 ]; then focus "$win"; return 0; fi
    x key Escape
    if (wait_for "$E2E_LIMIT" "the menus and dialogs to close" at_most_windows 1) 2>/dev/null; then
      focus "$win"
      return 0
    fi
  done
  [ "$(window_count)" -le 1 ] || fail "a window stays open"
}
copied=0
zooms=(5 12.5 37.5 50 100 150 250 400 1000 0.0000001 1e30 abc 0 ' 7e1x')

for i in $(seq "$ACTIONS"); do
  app_alive || { cat "$E2E_TMP/app.log" >&2; fail "the program ended at action $i (seed $SEED)"; }
  rnd 100; a=$R
  if [ "$a" -lt 25 ]; then        # drag
    pt; x mousemove "$X" "$Y" mousedown 1
    pt; x mousemove "$X" "$Y"
    pt; x mousemove "$X" "$Y" mouseup 1
  elif [ "$a" -lt 33 ]; then      # click
    pt; x mousemove "$X" "$Y" click 1
  elif [ "$a" -lt 43 ]; then      # right click; a menu choice if a frame's edge was hit
    pt; x mousemove "$X" "$Y" click 3
    rnd 6; for _ in $(seq "$R"); do x key Down; done
    x key Return
    settle
  elif [ "$a" -lt 51 ]; then x key ctrl+z
  elif [ "$a" -lt 57 ]; then x key ctrl+y
  elif [ "$a" -lt 61 ]; then      # copy (from the view: a text box would copy its text)
    view_focus
    x key ctrl+c
    copied=1
  elif [ "$a" -lt 64 ]; then      # paste: asks first when the picture has changes
    if [ "$copied" = 1 ]; then
      # Once the program has caught up with the input (the focusing click
      # too: it may grab a frame's edge, which is a change), the title tells
      # whether the paste will ask first, and the copy's file is complete.
      view_focus
      sync_app
      case $(title) in
        *" * - Velmora")
          x key ctrl+v
          wait_dialog_focus "$win" >/dev/null
          x key Escape
          wait_for "$E2E_LIMIT" "the question to close" at_most_windows 1
          focus "$win" ;;
        *)
          # The copy's file is what the paste loads: it becomes the picture,
          # untitled and marked as changed from the start.
          wait_for "$E2E_LIMIT" "the copy's file" test -s "$COPY_FILE"
          cp "$COPY_FILE" "$E2E_TMP/baseline.png"
          echo "random_e2e: action $i pastes over an unchanged picture"
          x key ctrl+v
          wait_window "無題 * - Velmora" >/dev/null ;;
      esac
    fi
  elif [ "$a" -lt 72 ]; then      # typed zoom
    x mousemove $ZOOM_BOX_X $ZOOM_BOX_Y click 1
    x key ctrl+a
    rnd ${#zooms[@]}; x type --delay 5 "${zooms[$R]}"
    view_focus
  elif [ "$a" -lt 80 ]; then      # wheel, with or without Ctrl, up or down
    pt; x mousemove "$X" "$Y"
    rnd 2; b=$((4 + R))
    rnd 2; if [ "$R" = 0 ]; then x keydown ctrl; x click $b; x keyup ctrl; else x click $b; fi
  elif [ "$a" -lt 85 ]; then      # the blur level dialog ("変更" on the dialog bar)
    settle
    x mousemove $ZOOM_BOX_X $ZOOM_BOX_Y click 1
    x key Tab Tab Tab space
    wait_dialog_focus "$win" >/dev/null   # its title names the style's level
    keys=(Up Down Prior Next Home End 0)
    rnd 5; for _ in $(seq "$R"); do
      rnd 7; x key "${keys[$R]}"
    done
    rnd 3; if [ "$R" = 0 ]; then x key Escape; else x key Return; fi
    wait_for "$E2E_LIMIT" "the dialog to close" at_most_windows 1
    # Without a window manager nobody gives the focus back to the window.
    focus "$win"
    view_focus
  elif [ "$a" -lt 89 ]; then      # an Edit menu choice, counted from the bottom
    focus "$win"                  # (2..5 hiding styles, 6..9 sides, delete all, mode)
    open_menu alt+e
    rnd 8; for _ in $(seq $((2 + R))); do x key Up; done
    x key Return
    settle
  else                            # hover
    pt; x mousemove "$X" "$Y"
  fi
  if [ $((i % 50)) = 0 ]; then
    settle
    echo "random_e2e: $i actions, resident $(app_rss_kib) KiB, peak $(app_peak_kib) KiB"
  fi
done

# Still answering: a menu opens and closes.
settle
focus "$win"
open_menu alt+f
x key Escape
wait_for "$E2E_LIMIT" "the File menu to close" at_most_windows 1
rss_end=$(app_rss_kib) peak=$(app_peak_kib)
echo "random_e2e: done, resident $rss_start -> $rss_end KiB, peak $peak KiB (seed $SEED)"
[ $((rss_end - rss_start)) -le "$GROWTH_LIMIT_KIB" ] || fail "memory grew by $((rss_end - rss_start)) KiB (seed $SEED)"

# Undo everything, blur inside the (now absent) frames, copy: the finished
# picture is the picture itself.
view_focus
x key --repeat $((ACTIONS + 10)) --delay 1 ctrl+z
open_menu alt+e
x key Up Up Up Up Up Up Up Return   # 枠の中をぼかす
wait_for "$E2E_LIMIT" "the Edit menu to close" at_most_windows 1
rm -f "$COPY_FILE"
x key ctrl+c
wait_for "$E2E_LIMIT" "the copy's file" test -s "$COPY_FILE"
copy_complete() { img size "$COPY_FILE" >/dev/null 2>&1; }
wait_for "$E2E_LIMIT" "the copy's file to be complete" copy_complete
img same "$COPY_FILE" "$E2E_TMP/baseline.png" || fail "undoing everything did not bring back the picture (seed $SEED)"
# The work has changes now; leaving would ask about them, which the other
# end-to-end tests cover.
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=
echo "random_e2e: ok"
