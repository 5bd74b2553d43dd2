#!/usr/bin/env bash
# Installs what is missing, builds the project into build/ and runs every test; then builds a
# second tree with AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize/) and runs
# the tests there too. Exits non-zero when anything fails. As root, the tests in build/ include
# the installation test, which builds the Debian package (build/package/), installs it, uses it
# and purges it; it is not repeated under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
