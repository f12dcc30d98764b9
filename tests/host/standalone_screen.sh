# Helpers for the standalone's tests, sourced by them: what its window shows on
# an Xvfb screen of 1280 x 800 started with -fbdir, whose framebuffer file
# ($framebuffer) is XWD: 3232 bytes of header and colours, then 5120-byte rows
# of pixels stored as blue, green, red, pad.
# Needs $client (the window's title), $framebuffer and $click (vorl_x_click).

# Pixels of the no-audio strip's amber (0xf2c14e) on the screen.
strip_pixels() {
    od -An -v -tx1 -w4 "$framebuffer" | grep -c '^ 4e c1 f2'
}

# Finds the editor's CAPTURE button and HOST SYNC switch: the editor (760 x
# 700 at scale s) fills the window's width inside a 4-pixel border and sits on
# its bottom border.
find_controls() {
    local window_id win_x win_y win_w win_h
    window_id="$(xwininfo -root -tree | grep "\"$client\"" | head -n 1 | awk '{print $1}')"
    [ -n "$window_id" ] || return 1
    read -r win_x win_y win_w win_h < <(xwininfo -id "$window_id" |
        awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
             END {print x, y, w, h}')
    [ -n "$win_h" ] || return 1
    read -r face_x face_y face_w face_h centre_x centre_y < <(awk -v x="$win_x" -v y="$win_y" -v w="$win_w" -v h="$win_h" \
        'BEGIN { s = (w - 8) / 760; top = y + h - 4 - 700 * s; left = x + 4
                 printf "%d %d %d %d %d %d\n", left + 280 * s, top + 338 * s, 200 * s, 28 * s, left + 380 * s, top + 352 * s }')
    read -r host_x host_y host_w host_h < <(awk -v x="$win_x" -v y="$win_y" -v w="$win_w" -v h="$win_h" \
        'BEGIN { s = (w - 8) / 760; top = y + h - 4 - 700 * s; left = x + 4
                 printf "%d %d %d %d\n", left + 587 * s, top + 674 * s, 145 * s, 22 * s }')
}

# Light pixels (its text and tick) where HOST SYNC sits; the dark panel
# behind it has none.
host_sync_light_pixels() {
    for row in $(seq "$host_y" $((host_y + host_h - 1))); do
        tail -c +$((3232 + row * 5120 + host_x * 4 + 1)) "$framebuffer" | head -c $((host_w * 4))
    done | od -An -v -tu1 -w4 | awk '$1 > 144 || $2 > 144 || $3 > 144 { n++ } END { print n + 0 }'
}

# A digest of the button's face, inside its border.
capture_face() {
    for row in $(seq "$face_y" $((face_y + face_h))); do
        tail -c +$((3232 + row * 5120 + face_x * 4 + 1)) "$framebuffer" | head -c $((face_w * 4))
    done | md5sum
}

# Clicks CAPTURE and prints "changed" as soon as its face changes, or
# "unchanged" if it stays the same for three seconds. The pointer is parked
# first: it starts in the screen's middle, where a tooltip may cover the button.
click_capture() {
    "$click" --park || return 1
    sleep 1.5
    local before
    before="$(capture_face)"
    "$click" "$centre_x" "$centre_y" || return 1
    for _ in $(seq 1 30); do
        [ "$(capture_face)" != "$before" ] && echo changed && return 0
        sleep 0.1
    done
    echo unchanged
}
