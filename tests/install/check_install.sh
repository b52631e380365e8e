#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds and runs a host program against it.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in include/dvsecdoc/dvsecdoc.h lib/libdvsecdoc.so lib/cfgs/deployment.json \
         lib/pkgconfig/dvsecdoc.pc lib/cmake/dvsecdoc/dvsecdocConfig.cmake; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
flags="$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs dvsecdoc)"
# shellcheck disable=SC2086
g++ -Wall -Wextra -Werror "$source/tests/install/host_smoke.cpp" $flags \
  -Wl,-rpath,"$prefix/lib" -o "$prefix/host"
"$prefix/host"
