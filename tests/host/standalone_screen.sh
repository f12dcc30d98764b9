# Helpers for the standalone's tests, sourced by them: what its window shows on
# an Xvfb screen of 1280 x 800 started with -fbdir, whose framebuffer file
# ($framebuffer) is XWD: 3232 bytes of header and colours, then 5120-byte rows
# of pixels stored as blue, green, red, padding.
# Needs $app, $client (the window's title), $click (vorl_x_click) and $work;
# start_xvfb sets $framebuffer and $xvfb_pid, quit_app clears $app_pid.

# fail <message>: says why, shows the logs the test keeps in $work (the
# standalone's, and the JACK server's where one runs) and ends the test.
fail() {
    echo "FAIL: $*"
    [ -f "$work/app.log" ] && sed 's/^/standalone: /' "$work/app.log"
    [ -f "$work/jackd.log" ] && sed 's/^/jackd: /' "$work/jackd.log"
    exit 1
}

# require_tools <packages> <tool>...: fails naming the Debian packages when a
# tool is missing, and when there is no standalone at $app.
require_tools() {
    local packages="$1" tool
    shift
    for tool in "$@"; do
        command -v "$tool" > /dev/null || fail "$tool missing (Debian packages $packages)"
    done
    [ -x "$app" ] || fail "no standalone at $app"
}

# private_home <name>: $work as the home and configuration folder, where the
# standalone keeps its settings, and a JACK server name of its own starting
# with <name>, which no client starts on demand.
private_home() {
    export HOME="$work" XDG_CONFIG_HOME="$work/.config"
    export JACK_DEFAULT_SERVER="$1_$$_${RANDOM}" JACK_NO_START_SERVER=1
}

# Starts Xvfb on a free display (it writes the number to the descriptor),
# keeping its screen in $work/fb for the pixel checks, and exports DISPLAY.
start_xvfb() {
    mkdir -p "$work/fb"
    framebuffer="$work/fb/Xvfb_screen0"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -fbdir "$work/fb" -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$work/display")"
}

# quit_app <signal>: sends it to $app_pid and sets $app_status to the exit
# status, or 124 if it has not exited within five seconds.
quit_app() {
    kill -"$1" "$app_pid"
    app_status=124
    for _ in $(seq 1 50); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid"
            app_status=$?
            break
        fi
        sleep 0.1
    done
    app_pid=""
}

# Pixels of the no-audio strip's amber (0xf2c14e) on the screen.
strip_pixels() {
    od -An -v -tx1 -w4 "$framebuffer" | grep -c '^ 4e c1 f2'
}

# Finds the editor's CAPTURE button and HOST SYNC switch: the editor (760 x
# 700 at scale s) fills the window's width inside a 4-pixel border and sits on
# its bottom border.
find_controls() {
    # Size and absolute position come from the window's own tree line, the
    # last two fields: "WxH+x+y +X+Y". A second query by id could find the
    # window already replaced.
    local win_x win_y win_w win_h
    read -r win_x win_y win_w win_h < <(xwininfo -root -tree 2> /dev/null | grep "\"$client\"" | head -n 1 |
        awk '{ split($(NF - 1), g, /[x+-]/); split($NF, a, /[+-]/); print a[2], a[3], g[1], g[2] }')
    [ -n "$win_h" ] || return 1
    read -r face_x face_y face_w face_h centre_x centre_y < <(awk -v x="$win_x" -v y="$win_y" -v w="$win_w" -v h="$win_h" \
        'BEGIN { s = (w - 8) / 760; top = y + h - 4 - 700 * s; left = x + 4
                 printf "%d %d %d %d %d %d\n", left + 280 * s, top + 338 * s, 200 * s, 28 * s, left + 380 * s, top + 352 * s }')
    read -r host_x host_y host_w host_h < <(awk -v x="$win_x" -v y="$win_y" -v w="$win_w" -v h="$win_h" \
        'BEGIN { s = (w - 8) / 760; top = y + h - 4 - 700 * s; left = x + 4
                 printf "%d %d %d %d\n", left + 587 * s, top + 674 * s, 145 * s, 22 * s }')
}

# The bytes of a rectangle (x y width height) of the screen as hex, one
# screen row a line; a single od keeps it quick on a loaded machine.
region() {
    od -An -v -tx1 -w5120 -j $((3232 + $2 * 5120)) -N $(($4 * 5120)) "$framebuffer" |
        cut -c $(($1 * 12 + 1))-$((($1 + $3) * 12))
}

# Light pixels (its text and tick) where HOST SYNC sits; the dark panel
# behind it has none. The fourth byte of a pixel is padding.
host_sync_light_pixels() {
    region "$host_x" "$host_y" "$host_w" "$host_h" |
        awk '{ for (i = 1; i <= NF; i += 4) if ($i $(i + 1) $(i + 2) ~ /^[9a-f]|^..[9a-f]|^....[9a-f]/) n++ }
             END { print n + 0 }'
}

# A digest of the CAPTURE button's face, inside its border.
capture_face() {
    region "$face_x" "$face_y" "$face_w" "$face_h" | md5sum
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
    local until=$((SECONDS + 3))
    while [ "$SECONDS" -le "$until" ]; do
        [ "$(capture_face)" != "$before" ] && echo changed && return 0
        sleep 0.1
    done
    echo unchanged
}

# check_controls <changed|unchanged>: HOST SYNC is hidden (a standalone has no
# host) and a click on CAPTURE leaves its face as named.
check_controls() {
    find_controls || fail "no window titled $client"
    local light clicked
    light="$(host_sync_light_pixels)"
    [ "$light" -eq 0 ] || fail "HOST SYNC shows in the standalone, which has no host ($light light pixels)"
    clicked="$(click_capture)" || fail "could not click CAPTURE"
    [ "$clicked" = "$1" ] || fail "a click on CAPTURE left it $clicked while it should be $1"
}
