# Shared by the end-to-end tests and the screenshot script: a private X server, the program started
# in a temporary working directory, its window found by title, and pixel measurements of screenshots.
# Sourced by bash scripts running with `set -euo pipefail`.

readonly ORTHO_TITLE="Ortho example - press SPACE for transformation aspect change, Esc for exit."
readonly VIEWPORT_TITLE="Viewport example - press SPACE for model aspect change"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-e2e-XXXXXX")
xvfb_pid=
program_pid=

cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A server of our own on a display number it picks itself, so that tests may run in parallel.
start_x() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local tries
    for tries in $(seq 1 300); do
        grep -q . "$work/display" 2>/dev/null && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$work/display")"
    [ "$DISPLAY" != ":" ] || fail "Xvfb gave no display number"
}

# start_program DIR COMMAND...: runs the command in DIR, its output in $work/out and $work/err.
# VYR_PRELOAD (set by the sanitizer build) is preloaded into the program alone; see lsan.supp.
start_program() {
    local dir=$1; shift
    local preload=()
    [ -z "${VYR_PRELOAD:-}" ] ||
        preload=(env LD_PRELOAD="$VYR_PRELOAD" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
    (cd "$dir" && exec "${preload[@]}" "$@" >"$work/out" 2>"$work/err") &
    program_pid=$!
}

# await_exit [SECONDS]: waits for the program to end and sets $exit_status.
await_exit() {
    timeout "${1:-30}" tail --pid="$program_pid" -f /dev/null || fail "the program did not end"
    exit_status=0
    wait "$program_pid" || exit_status=$?
    program_pid=
}

program_running() {
    kill -0 "$program_pid" 2>/dev/null
}

# A working directory holding the shipped model.
model_dir() {
    local dir="$work/run"
    mkdir -p "$dir"
    cp "$VYR_DATA/bronco.obj" "$VYR_DATA/bronco.mtl" "$dir/"
    echo "$dir"
}

# find_window TITLE [SECONDS]: the id of the visible window whose title is exactly TITLE.
find_window() {
    local pattern
    pattern="^$(printf '%s' "$1" | sed 's/[][\.*^$(){}+?|]/\\&/g')\$"
    timeout "${2:-30}" xdotool search --sync --onlyvisible --name "$pattern" | head -n 1
}

# place ID WIDTH HEIGHT: moves the window to 0,0 and gives it that size.
place() {
    xdotool windowmove --sync "$1" 0 0 2>/dev/null || xdotool windowmove "$1" 0 0
    xdotool windowsize --sync "$1" "$2" "$3"
}

key() {
    local id=$1; shift
    xdotool key --window "$id" "$@"
}

# A key that ends the program: the press alone, since the window is gone before a release could
# follow.
final_key() {
    xdotool keydown --window "$1" "$2"
}

# shot ID FILE: a screenshot of the window once two in a row agree, so that the last redraw is done.
shot() {
    local id=$1 file=$2 previous="$work/previous.png" tries
    import -window "$id" "$previous"
    for tries in $(seq 1 "${SHOT_TRIES:-50}"); do
        sleep "${SHOT_PAUSE:-0.2}"
        import -window "$id" "$file"
        [ "$(same "$file" "$previous")" = yes ] && [ "$(maximum "$file")" -gt 0 ] && return 0
        cp "$file" "$previous"
    done
    fail "window $id did not settle to a drawn image"
}

# Number of pixels in which two images differ.
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

same() {
    [ "$(differing "$1" "$2")" = 0 ] && echo yes || echo no
}

# The largest channel value of the image or of a region (WxH+X+Y), 0 to 255.
maximum() {
    local region=${2:-}
    if [ -n "$region" ]; then
        convert "$1" -crop "$region" +repage -format '%[fx:int(255*maxima)]' info:
    else
        convert "$1" -format '%[fx:int(255*maxima)]' info:
    fi
}

# The box around every pixel that is not the clear colour (black): "WIDTH HEIGHT X Y".
bounds() {
    convert "$1" -bordercolor black -border 1 -format '%@' info: |
        sed 's/[x+]/ /g' | awk '{print $1, $2, $3 - 1, $4 - 1}'
}

# ratio FILE: the model's on-screen width divided by its height.
ratio() {
    bounds "$1" | awk '{printf "%.4f\n", $1 / $2}'
}

# near A B TOLERANCE: succeeds when |A - B| <= TOLERANCE * |B|.
near() {
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= t * m) }'
}

expect_near() {
    near "$2" "$3" "$4" || fail "$1: $2 is not within $4 of $3"
}

# The colour at a point given in fractions of the model's box: "R G B", 0 to 255.
colour_at() {
    local file=$1 fx=$2 fy=$3
    read -r w h x y < <(bounds "$file")
    local px py
    px=$(awk -v x="$x" -v w="$w" -v f="$fx" 'BEGIN { printf "%d", x + f * w }')
    py=$(awk -v y="$y" -v h="$h" -v f="$fy" 'BEGIN { printf "%d", y + f * h }')
    local p="p{$px,$py}"
    convert "$file" -format "%[fx:int(255*$p.r)] %[fx:int(255*$p.g)] %[fx:int(255*$p.b)]\n" info:
}
