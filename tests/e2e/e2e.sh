#!/usr/bin/env bash
# End-to-end tests of kasto_ortho and kasto_viewport as a user meets them: the real program in a
# temporary working directory on a private Xvfb, driven by xdotool, judged by screenshots and by its
# exit status.
#     e2e.sh CASE PROGRAM DATA_DIR
# CASE is one of the functions named case_* below; PROGRAM is the path of the program's executable;
# DATA_DIR holds bronco.obj and bronco.mtl. With SHOTS_DIR set, case_modes keeps its 800x400
# screenshots there (tests/e2e/screenshots.sh uses that for docs/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

case_name=$1
program=$(realpath "$2")
VYR_DATA=$(realpath "$3")
name=$(basename "$program")
case $name in
kasto_ortho) title=$ORTHO_TITLE ;;
kasto_viewport) title=$VIEWPORT_TITLE ;;
*) fail "unknown program $name" ;;
esac

# launch [DIR ARGUMENT...]: starts the program in DIR with the arguments, by default on the shipped
# model in a directory of its own, and sets $id to its window.
launch() {
    local dir
    if [ $# -gt 0 ]; then
        dir=$1; shift
    else
        dir=$(model_dir)
    fi
    start_program "$dir" "$program" "$@"
    id=$(find_window "$title") || fail "no window titled \"$title\""
    [ -n "$id" ] || fail "no window titled \"$title\""
}

expect_status() {
    await_exit "${2:-30}"
    [ "$exit_status" = "$1" ] || fail "exit status $exit_status, expected $1; stderr: $(cat "$work/err")"
}

# The programs print nothing of their own, and the model draws without warnings.
expect_quiet() {
    [ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
}

# Sets $square to the model's width/height ratio in a square window, the reference for proportions.
measure_square() {
    place "$id" 400 400
    shot "$id" "$work/square.png"
    square=$(ratio "$work/square.png")
    read -r square_w square_h _ _ < <(bounds "$work/square.png")
}

keep_shot() {
    [ -z "${SHOTS_DIR:-}" ] || cp "$1" "$SHOTS_DIR/$2"
}

# Both modes at 800x400 and back again with a second SPACE.
case_modes() {
    start_x
    launch
    measure_square
    place "$id" 800 400
    shot "$id" "$work/first.png"
    keep_shot "$work/first.png" "${name#kasto_}-first.png"
    # The first mode stretches the image with the window: twice as wide, as high as in the square.
    expect_near "stretched ratio" "$(ratio "$work/first.png")" "$(awk -v r="$square" 'BEGIN { print 2 * r }')" 0.03
    read -r w h _ _ < <(bounds "$work/first.png")
    expect_near "stretched height" "$h" "$square_h" 0.02

    key "$id" space
    shot "$id" "$work/second.png"
    keep_shot "$work/second.png" "${name#kasto_}-second.png"
    [ "$(same "$work/second.png" "$work/first.png")" = no ] || fail "SPACE changed nothing"
    # The second mode keeps the model's proportions: the ratio of the square window.
    expect_near "proportional ratio" "$(ratio "$work/second.png")" "$square" 0.03
    read -r w h x y < <(bounds "$work/second.png")
    expect_near "proportional width" "$w" "$square_w" 0.02
    if [ "$name" = kasto_viewport ]; then
        # Only the viewport changed: the left square shows exactly what the square window showed,
        # and the rest of the window is the clear colour alone.
        [ $((x + w)) -le 400 ] || fail "model reaches x = $((x + w)), beyond the left square"
        convert "$work/second.png" -crop 400x400+0+0 +repage "$work/left.png"
        [ "$(same "$work/left.png" "$work/square.png")" = yes ] ||
            fail "left square differs from the square window in $(differing "$work/left.png" "$work/square.png") pixels"
        [ "$(maximum "$work/second.png" 400x400+400+0)" = 0 ] || fail "right half is not only the clear colour"
    fi

    key "$id" space
    shot "$id" "$work/third.png"
    [ "$(same "$work/third.png" "$work/first.png")" = yes ] ||
        fail "SPACE twice differs from the first image in $(differing "$work/third.png" "$work/first.png") pixels"
    expect_quiet
    final_key "$id" Escape
    expect_status 0
}

# Resizing keeps the mode: after SPACE, a tall window still shows the second mode.
case_resize() {
    start_x
    launch
    measure_square
    place "$id" 800 400
    shot "$id" "$work/wide.png"
    key "$id" space
    shot "$id" "$work/wide-second.png"
    place "$id" 400 800
    shot "$id" "$work/tall.png"
    expect_near "proportional ratio after resizing" "$(ratio "$work/tall.png")" "$square" 0.03
    read -r w h x y < <(bounds "$work/tall.png")
    expect_near "proportional width after resizing" "$w" "$square_w" 0.02
    if [ "$name" = kasto_viewport ]; then
        # The square is the lower half; the upper half shows the clear colour only.
        [ "$y" -ge 400 ] || fail "model reaches y = $y, above the lower square"
        [ "$(maximum "$work/tall.png" 400x400+0+0)" = 0 ] || fail "upper half is not only the clear colour"
        convert "$work/tall.png" -crop 400x400+0+400 +repage "$work/lower.png"
        [ "$(same "$work/lower.png" "$work/square.png")" = yes ] || fail "lower square differs from the square window"
    fi
    # Back in the first mode the tall window stretches the model upwards.
    key "$id" space
    shot "$id" "$work/tall-first.png"
    expect_near "stretched ratio in a tall window" "$(ratio "$work/tall-first.png")" \
        "$(awk -v r="$square" 'BEGIN { print r / 2 }')" 0.03
    final_key "$id" Escape
    expect_status 0
}

# kasto_ortho ignores every key but SPACE and Esc.
case_ignored_keys() {
    start_x
    launch
    place "$id" 800 400
    shot "$id" "$work/before.png"
    key "$id" a q x Z Q X 1 Return BackSpace Left F1
    sleep 0.5
    program_running || fail "the program ended on a key other than Esc"
    shot "$id" "$work/after.png"
    [ "$(same "$work/after.png" "$work/before.png")" = yes ] || fail "a key other than SPACE changed the image"
    final_key "$id" Escape
    expect_status 0
}

# kasto_viewport ends with status 0 on every key but SPACE, letters included.
case_ending_keys() {
    start_x
    local k
    for k in a Z q Escape Return 7 comma; do
        launch
        shot "$id" "$work/drawn.png"
        final_key "$id" "$k"
        expect_status 0
        rm -rf "$work/run"
    done
}

# The model file is read once, on the first redraw: without it later redraws look the same.
case_read_once() {
    start_x
    launch
    place "$id" 800 400
    shot "$id" "$work/before.png"
    rm "$work/run/bronco.obj" "$work/run/bronco.mtl"
    place "$id" 500 300
    shot "$id" "$work/smaller.png"
    place "$id" 800 400
    shot "$id" "$work/after.png"
    program_running || fail "the program ended after its model file was removed: $(cat "$work/err")"
    [ "$(same "$work/after.png" "$work/before.png")" = yes ] ||
        fail "the image changed after the model file was removed"
    expect_quiet
    final_key "$id" Escape
    expect_status 0
}

# Without bronco.obj the window opens, then the reader's message ends the program with status 1.
# The window lives too briefly to be searched for, so a watcher on this private server reports its
# mapping; on a busy machine the window may be gone before its title can be read, and since the
# program is the only client of this server, a mapped window without a readable title still counts.
case_missing_model() {
    start_x
    "$VYR_MAPWATCH" >"$work/mapped" &
    local watcher=$!
    timeout 10 bash -c "until grep -q watching '$work/mapped'; do sleep 0.05; done" || fail "mapwatch did not start"
    mkdir -p "$work/empty"
    start_program "$work/empty" "$program"
    expect_status 1
    printf 'vyrReadOBJ() failed: can'"'"'t open data file "bronco.obj".\n' >"$work/expected-err"
    cmp -s "$work/err" "$work/expected-err" || fail "standard error: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"
    local gone="mapped (window gone before its title was read)"
    timeout 5 bash -c "until grep -qxF -e 'mapped $title' -e '$gone' '$work/mapped'; do sleep 0.05; done" ||
        fail "no window titled \"$title\" was mapped: $(cat "$work/mapped")"
    kill "$watcher"
}

# A model named on the command line is read in place of bronco.obj: a copy of the shipped model under
# another name and elsewhere, started from a directory without bronco.obj, shows what the shipped
# model shows. A named file that is missing ends the program with the reader's message naming it, and
# a second name is a usage error.
case_file_argument() {
    start_x
    launch
    place "$id" 800 400
    shot "$id" "$work/default.png"
    final_key "$id" Escape
    expect_status 0

    mkdir -p "$work/models" "$work/empty"
    cp "$VYR_DATA/bronco.obj" "$work/models/car.obj"
    cp "$VYR_DATA/bronco.mtl" "$work/models/"
    launch "$work/empty" "$work/models/car.obj"
    place "$id" 800 400
    shot "$id" "$work/named.png"
    [ "$(same "$work/named.png" "$work/default.png")" = yes ] ||
        fail "the named model differs from the shipped one in $(differing "$work/named.png" "$work/default.png") pixels"
    expect_quiet
    final_key "$id" Escape
    expect_status 0

    start_program "$work/empty" "$program" missing.obj
    expect_status 1
    printf 'vyrReadOBJ() failed: can'"'"'t open data file "missing.obj".\n' >"$work/expected-err"
    cmp -s "$work/err" "$work/expected-err" || fail "standard error: $(cat "$work/err")"

    start_program "$work/empty" "$program" one.obj two.obj
    expect_status 2
    [ "$(cat "$work/err")" = "usage: $program [FILE]" ] || fail "standard error: $(cat "$work/err")"
}

# The light is placed in eye space: the side facing the viewer is lit from the front and above the
# same way in every mode and window size, and redraws do not drift.
case_light() {
    start_x
    launch
    local configurations=("800 400" "400 400" "400 800" "800 400 space" "400 800" "300 600 space")
    local reference= config
    for config in "${configurations[@]}"; do
        read -r w h press <<<"$config"
        place "$id" "$w" "$h"
        [ -z "${press:-}" ] || key "$id" space
        shot "$id" "$work/lit.png"
        # The middle of the body's side, below the windows and between the wheels.
        local colour
        colour=$(colour_at "$work/lit.png" 0.5 0.55)
        read -r r g b <<<"$colour"
        # Ambient light alone would leave it near 20.
        [ "$r" -gt 80 ] || fail "the side facing the viewer is not lit ($colour) at ${w}x$h"
        [ -n "$reference" ] || reference=$colour
        read -r r0 g0 b0 <<<"$reference"
        for pair in "$r $r0" "$g $g0" "$b $b0"; do
            read -r now ref <<<"$pair"
            [ $((now - ref)) -le 3 ] && [ $((ref - now)) -le 3 ] ||
                fail "body colour $colour at ${w}x$h ${press:-} differs from $reference"
        done
        # The upper part of the side, nearer the light, is brighter than the lower part.
        read -r top _ _ < <(colour_at "$work/lit.png" 0.5 0.45)
        read -r low _ _ < <(colour_at "$work/lit.png" 0.5 0.62)
        [ "$top" -gt "$low" ] || fail "light not above the viewer: red $top at the top, $low lower at ${w}x$h"
    done
    import -window "$id" "$work/again.png"
    [ "$(same "$work/again.png" "$work/lit.png")" = yes ] || fail "a further redraw differs"
    final_key "$id" Escape
    expect_status 0
}

# Under valgrind: a few frames, SPACE, a resize, then a key; no memory error and no lost block (the
# scene's model stays reachable through its global pointer on purpose).
case_valgrind() {
    start_x
    local log="$work/valgrind.log"
    start_program "$(model_dir)" env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=softpipe \
        valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --keep-debuginfo=yes \
        --suppressions="$here/valgrind.supp" --error-exitcode=99 --log-file="$log" "$program"
    id=$(find_window "$title" 240) || fail "no window under valgrind"
    [ -n "$id" ] || fail "no window under valgrind"
    SHOT_TRIES=600 SHOT_PAUSE=0.5
    place "$id" 320 160
    shot "$id" "$work/one.png"
    key "$id" space
    shot "$id" "$work/two.png"
    place "$id" 200 200
    shot "$id" "$work/three.png"
    final_key "$id" Escape
    await_exit 300
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$log" || true
    if [ "$exit_status" != 0 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
        grep -A40 -E "lost in loss record|^==[0-9]+== [A-Z][a-z]+ [a-z]+ of size|uninitialised" "$log" | head -150 >&2
        fail "valgrind: status $exit_status"
    fi
}

"case_${case_name//-/_}"
