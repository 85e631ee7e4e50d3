# What the windowed tests share: processes started and ended by id, the letterboxed frame on a
# 1280 x 720 screen, and the looks of the cube's faces in a screenshot.
#
# Sourced by run_windowed_test (X11) and run_wayland_test. The sourcing script sets work (its
# scratch directory) and defines shoot, which leaves a screenshot of the whole screen in
# $work/shot.png.
# shellcheck shell=bash disable=SC2154  # work comes from the sourcing script

# Wider than 4:3, so the frame is letterboxed: scaled by 720/480 = 1.5 to 960 x 720, with black
# bars of 160 pixels on either side.
readonly screen_w=1280 screen_h=720

# Sample patches, in pixels of the 640 x 480 frame. With the camera at (0, 5, 9) looking at the
# origin (field of view pi/4, aspect 1), the cube's top face covers (320, 190) for the whole first
# quarter turn, and its front face (z = +1) covers (300, 285) for the first 40 degrees of the turn:
# about 6.7 s at 60 frames per second, 0.1 degree a frame. Every check on a run happens inside that.
readonly top_x=320 top_y=190 front_x=300 front_y=285
readonly patch_half=5

app_pid=''

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/shot.png ]] && cp "$work/shot.png" "${failure_shot:-windowed_failure.png}" 2>/dev/null
    for log in app.err app.out; do
        if [[ -s $work/$log ]]; then
            echo "--- lesson01 $log:" >&2
            cat "$work/$log" >&2
        fi
    done
    exit 1
}

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

# Ends a process this script started, by its id: SIGTERM, then SIGKILL if it lingers.
stop_process() {
    local pid=$1 deadline
    [[ -n $pid ]] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null
        deadline=$(( $(now_ms) + 5000 ))
        while kill -0 "$pid" 2>/dev/null && (( $(now_ms) < deadline )); do sleep 0.05; done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    return 0
}

# Waits at most $2 seconds for process $1 to end; sets exit_status (124 when it did not end).
wait_exit() {
    local pid=$1 deadline=$(( $(now_ms) + $2 * 1000 ))
    while kill -0 "$pid" 2>/dev/null; do
        if (( $(now_ms) >= deadline )); then
            exit_status=124
            return
        fi
        sleep 0.05
    done
    wait "$pid"
    exit_status=$?
}

# Waits at most $2 seconds for lesson01 to end, which it must do with status $3; $1 says after what.
expect_exit() {
    wait_exit "$app_pid" "$2"
    app_pid=
    (( exit_status == 124 )) && fail "lesson01 was still running $2 s after $1"
    (( exit_status == $3 )) || fail "after $1 lesson01 exited $exit_status, not $3"
}

# Standard error holds exactly one line, and it matches the extended regular expression $1.
expect_one_line() {
    local lines
    lines=$(wc -l <"$work/app.err")
    if (( lines != 1 )) || ! grep -Eq "$1" "$work/app.err"; then
        fail "expected one line matching \"$1\" on standard error, got $lines lines"
    fi
}

expect_no_output() {
    [[ -s $work/app.err || -s $work/app.out ]] && fail "lesson01 printed something${1:+ $1}"
    return 0
}

# Frame pixels to screen pixels, through the letterbox.
read -r scale offset_x offset_y < <(awk -v w="$screen_w" -v h="$screen_h" 'BEGIN {
    s = w / 640 < h / 480 ? w / 640 : h / 480
    printf "%.6f %d %d\n", s, (w - 640 * s) / 2, (h - 480 * s) / 2 }')

# The mean 8-bit "r g b" of the last screenshot over the square of frame pixels around ($1, $2);
# a third argument gives the square's centre in screen pixels instead.
patch_mean() {
    local x y size
    if [[ ${3:-} == screen ]]; then
        x=$(( $1 - 8 )) y=$(( $2 - 8 )) size=17
    else
        read -r x y size < <(awk -v fx="$1" -v fy="$2" -v half="$patch_half" -v s="$scale" \
            -v ox="$offset_x" -v oy="$offset_y" 'BEGIN {
            printf "%d %d %d\n", ox + (fx - half) * s, oy + (fy - half) * s, (2 * half + 1) * s }')
    fi
    convert "$work/shot.png" -crop "${size}x${size}+${x}+${y}" +repage -scale '1x1!' \
        -format '%[fx:round(255*r)] %[fx:round(255*g)] %[fx:round(255*b)]' info:
}

# How a patch looks. The material is white and the global ambient level is 32/255, so a face that
# no light reaches shows the texture at 32/255 of its colour: every channel at most 32 (40 allows
# for the scaling filter). A lit face shows far more; under the blue light only blue rises.
is_black() { (( $1 <= 8 && $2 <= 8 && $3 <= 8 )); }
is_ambient() { (( $1 <= 40 && $2 <= 40 && $3 <= 40 )); }
is_lit() { (( $1 >= 96 || $2 >= 96 || $3 >= 96 )); }
is_blue() { (( $1 <= 40 && $2 <= 40 && $3 >= 64 && $3 >= 2 * ($1 > $2 ? $1 : $2) )); }

app_running() {
    kill -0 "$app_pid" 2>/dev/null && return 0
    wait "$app_pid"
    fail "lesson01 ended on its own with status $?"
}

# Polls the screen for up to $2 seconds until the top face looks like $3 and the front face like
# $4; fails with what was seen.
expect_faces() {
    local what=$1 deadline=$(( $(now_ms) + $2 * 1000 )) top front
    while :; do
        app_running
        shoot
        top=$(patch_mean "$top_x" "$top_y")
        front=$(patch_mean "$front_x" "$front_y")
        # shellcheck disable=SC2086  # the patch means split into r g b on purpose
        if "is_$3" $top && "is_$4" $front; then
            echo "ok: $what (top face $top, front face $front)"
            return 0
        fi
        (( $(now_ms) < deadline )) ||
            fail "$what: expected the top face $3 and the front face $4, saw top $top, front $front"
        sleep 0.05
    done
}

# The bars beside the 4:3 frame are black: the frame fills the screen with its shape kept.
expect_black_bars() {
    # shellcheck disable=SC2046
    is_black $(patch_mean $(( offset_x / 2 )) $(( screen_h / 2 )) screen) ||
        fail "the bars beside the 4:3 frame are not black"
}

# Waits until the program has drawn $1 frames from now on, seen as changes of the screen (the cube
# turns a little every pass), so that whatever was sent to it before has been handled: a change
# seen is a frame presented after the screenshot before it, and the pass that presented it handled
# the events that had arrived by then, to show them in the next frame.
wait_for_frames() {
    local deadline=$(( $(now_ms) + 20000 )) seen=0 before after
    shoot
    before=$(convert "$work/shot.png" -format '%#' info:)
    while (( seen < $1 )); do
        app_running
        (( $(now_ms) < deadline )) || fail "the screen changed $seen times in 20 s, not $1"
        shoot
        after=$(convert "$work/shot.png" -format '%#' info:)
        [[ $after != "$before" ]] && (( ++seen ))
        before=$after
    done
}

# Starts lesson01 through the command "$@" and waits for its first frame: SDL replaces its window
# early on and keys sent before then are lost, so nothing is sent before the cube is on the screen.
start_and_wait_for_first_frame() {
    "$@" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    local deadline=$(( $(now_ms) + 30000 ))
    while :; do
        app_running
        shoot
        # shellcheck disable=SC2046
        is_black $(patch_mean "$top_x" "$top_y") || break
        (( $(now_ms) < deadline )) || fail "no cube on the screen within 30 s"
        sleep 0.1
    done
}
