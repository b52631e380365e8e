#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds and runs host programs against it:
# a small host through pkg-config, the installed sample host, and the sample host's source
# built again through pkg-config and through find_package, each run on the prefix alone.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in include/dvsecdoc/dvsecdoc.h include/dvsecdoc/config.h lib/libdvsecdoc.so \
         lib/cfgs/deployment.json lib/templates/secdoctemplate.doc \
         lib/pkgconfig/dvsecdoc.pc lib/cmake/dvsecdoc/dvsecdocConfig.cmake \
         lib/cmake/dvsecdoc/dvsecdocConfigVersion.cmake bin/protect_and_open \
         share/dvsecdoc/examples/protect_and_open.cpp share/dvsecdoc/examples/CMakeLists.txt; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
# The requests of the sample host go to a local address and are not to meet a proxy.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags="$(pkg-config --cflags --libs dvsecdoc)"
libdir="$(pkg-config --variable=libdir dvsecdoc)"
# shellcheck disable=SC2086
g++ -Wall -Wextra -Werror "$source/tests/install/host_smoke.cpp" $flags \
  -Wl,-rpath,"$libdir" -o "$prefix/host"
"$prefix/host"

work="$prefix/work"
mkdir -p "$work"
# The installed sample host finds the library, its templates and settings by itself.
"$prefix/bin/protect_and_open" --out "$work/installed" > "$work/installed.txt" ||
  { cat "$work/installed.txt"; exit 1; }
# shellcheck disable=SC2086
g++ -Wall -Wextra -pedantic -Werror "$prefix/share/dvsecdoc/examples/protect_and_open.cpp" \
  $flags -Wl,-rpath,"$libdir" -o "$work/by_pkg_config"
"$work/by_pkg_config" --crypt-type 2 --out "$work/pkg" > "$work/pkg.txt" ||
  { cat "$work/pkg.txt"; exit 1; }
cmake -S "$prefix/share/dvsecdoc/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/cmake.txt" 2>&1 || { cat "$work/cmake.txt"; exit 1; }
cmake --build "$work/cmake" > "$work/cmake.txt" 2>&1 || { cat "$work/cmake.txt"; exit 1; }
"$work/cmake/protect_and_open" --out "$work/find_package" > "$work/find_package.txt" ||
  { cat "$work/find_package.txt"; exit 1; }
echo "host ok"
