# Installs the Debian packages given as arguments that are missing: as root directly, otherwise
# through sudo; without either it names them and fails.
vyr_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Please install these Debian packages as root: ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
}

# What building the library, the two programs and the vyr tool needs (the drawing library: stb_image for
# textures; the tool: CLI11, nlohmann-json, libpng, and EGL with Mesa for drawing without a display).
VYR_BUILD_PACKAGES=(cmake make g++ libc6-dev freeglut3-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libstb-dev
                    libcli11-dev nlohmann-json3-dev libpng-dev libegl-dev libegl-mesa0)

# What the Python package (python/) needs to build offline and to be tested: Debian's interpreter
# with pip, setuptools and pybind11, NumPy, Pillow for vyr.batch's pictures, and meshio, Dask and
# pytest for the tests (imagemagick decodes the tool's pictures for them).
VYR_PYTHON_PACKAGES=(python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev
                     python3-pybind11 python3-numpy python3-pil python3-meshio python3-dask python3-distributed python3-pytest
                     imagemagick)
