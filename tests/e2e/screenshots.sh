#!/usr/bin/env bash
# Screenshots of both programs in both modes at 800x400, taken by the end-to-end test of the modes:
#     screenshots.sh DIR KASTO_ORTHO KASTO_VIEWPORT DATA_DIR
# Refresh the pictures of docs/programs.md from a build directory with
#     tests/e2e/screenshots.sh docs build/examples/kasto_ortho build/examples/kasto_viewport data
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
SHOTS_DIR=$dir bash "$here/e2e.sh" modes "$2" "$4"
SHOTS_DIR=$dir bash "$here/e2e.sh" modes "$3" "$4"
mv "$dir/ortho-first.png" "$dir/ortho-fixed.png"
mv "$dir/ortho-second.png" "$dir/ortho-matched.png"
mv "$dir/viewport-first.png" "$dir/viewport-full.png"
mv "$dir/viewport-second.png" "$dir/viewport-square.png"
