#!/usr/bin/env bash
# Builds the C programs of this directory against the library one way a user would, and runs them on
# a model:
#     consumer.sh find-package|pkg-config PREFIX LIBDIR WORK MODEL
#     consumer.sh add-subdirectory SOURCE BUILD WORK MODEL
# PREFIX holds an installed library (LIBDIR relative to it); SOURCE is the vyr tree, copied into WORK
# without the build directory BUILD, so that the copy shows the tree builds as a part of another.
# When the install holds the shared libraries, the programs must be linked against them by soname.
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

# The sonames the programs must need when PREFIX/LIBDIR holds shared libraries, else nothing.
shared_libraries() {
    local library
    for library in "$1"/libvyr.so "$1"/libvyrdraw.so; do
        [[ -e $library ]] && readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'
    done
    return 0
}

expect_linked_against() {
    local program=$1 soname
    shift
    for soname in "$@"; do
        readelf -d "$program" | grep -qF "Shared library: [$soname]" ||
            { echo "FAIL: $program does not need $soname" >&2; exit 1; }
    done
}

sonames=()
case $way in
find-package)
    mapfile -t sonames < <(shared_libraries "$2/$3")
    configure -DCMAKE_PREFIX_PATH="$2"
    ;;
pkg-config)
    mapfile -t sonames < <(shared_libraries "$2/$3")
    export PKG_CONFIG_PATH=$2/$3/pkgconfig
    # A shared library in a prefix of one's own is found at run time through the loader's path.
    export LD_LIBRARY_PATH=$2/$3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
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

if [[ ${#sonames[@]} -gt 0 ]]; then
    expect_linked_against "$bin/consumer" "${sonames[0]}"
    expect_linked_against "$bin/consumer_draw" "${sonames[@]}"
fi
counts=$("$bin/consumer" "$model")
echo "$counts"
[[ $counts == "76 vertices, 36 triangles, 1 groups, "* ]] || { echo "FAIL: unexpected counts" >&2; exit 1; }
"$bin/consumer_draw" "$model"
