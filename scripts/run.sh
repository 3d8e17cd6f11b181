#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it on the sample pictures.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
ROOT="$PWD"
scripts/setup.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build build/release --target velmora -j "$(nproc)"
# The folder picker opens at the current directory: start in the samples.
cd "$ROOT/samples"
exec "$ROOT/build/release/velmora"
