#!/usr/bin/env bash
# Builds the C programs of this directory against the library one way a user would, and runs them on
# a model:
#     consumer.sh find-package|pkg-config PREFIX LIBDIR WORK MODEL
#     consumer.sh add-subdirectory SOURCE BUILD WORK MODEL
# PREFIX holds an installed library (LIBDIR relative to it); SOURCE is the vyr tree, copied into WORK
# without the build directory BUILD, so that the copy shows the tree builds as a part of another.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
way=$1
work=$4
model=$5
rm -rf "$work"
mkdir -p "$work"

configure() {
    cmake -S "$here" -B "$work/build" "$@" >/dev/null
    cmake --build "$work/build" --target consumer consumer_draw -j "$(nproc)" >/dev/null
    bin=$work/build
}

case $way in
find-package)
    configure -DCMAKE_PREFIX_PATH="$2"
    ;;
pkg-config)
    export PKG_CONFIG_PATH=$2/$3/pkgconfig
    flags=(-std=c99 -Wall -Wextra -pedantic -Werror)
    # shellcheck disable=SC2046 # the flags are words
    cc "${flags[@]}" "$here/consumer.c" -o "$work/consumer" $(pkg-config --cflags --libs vyr)
    # shellcheck disable=SC2046
    cc "${flags[@]}" "$here/consumer_draw.c" -o "$work/consumer_draw" $(pkg-config --cflags --libs vyrdraw egl)
    bin=$work
    ;;
add-subdirectory)
    source=$(cd "$2" && pwd)
    build=$(cd "$3" && pwd)
    mkdir -p "$work/vyr"
    (cd "$source" && find . -mindepth 1 -maxdepth 1 ! -name .git ! -name 'build*' -print0 |
        xargs -0 cp -R -t "$work/vyr")
    rm -rf "$work/vyr/${build#"$source"/}"
    configure -DVYR_SOURCE="$work/vyr"
    ;;
*)
    echo "unknown way $way" >&2
    exit 2
    ;;
esac

counts=$("$bin/consumer" "$model")
echo "$counts"
[[ $counts == "76 vertices, 36 triangles, 1 groups, "* ]] || { echo "FAIL: unexpected counts" >&2; exit 1; }
"$bin/consumer_draw" "$model"
