#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it on the sample pictures.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
ROOT="$PWD"
scripts/setup.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# The folder picker opens at the current directory: start in the samples.
cd "$ROOT/samples"
exec "$ROOT/build/release/velmora"
