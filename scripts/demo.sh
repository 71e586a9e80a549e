#!/usr/bin/env bash
# Sets everything up, then runs the example test session on synthetic captures,
# writing allure results to build/allure-results and figures to build/figures.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/setup.sh"
cd "$root"

mkdir -p build
MPLBACKEND=agg python -m pytest examples -v \
    --alluredir build/allure-results --clean-alluredir "$@"
echo "allure results: $root/build/allure-results"
