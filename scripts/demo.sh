#!/usr/bin/env bash
# Sets everything up, then runs the example test session on synthetic captures
# with the toolkit's pytest plugin, which pytest loads by its entry point as in
# any user's session: allure results go to build/allure-results, figures to
# build/figures, and the plugin generates the HTML report build/allure-html
# through "orvane-allure".
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The whole set-up: not the report tool alone, after which nothing would run.
unset REPORT_TOOL_ONLY
source "$root/scripts/setup.sh"

mkdir -p "$root/build"
# The plugin writes the report and its opening script into the working directory.
cd "$root/build"
# The example session runs as a user's would, under pytest's defaults (the
# suite's settings are in tests/pytest.ini). Its live log shows report steps
# and fixtures as indented lines as each test runs.
status=0
MPLBACKEND=agg python -m pytest "$root/examples" -v -o log_cli=true \
    --alluredir allure-results --clean-alluredir "$@" || status=$?

echo
echo "allure results: $root/build/allure-results"
if [ -f "$root/build/allure-html/index.html" ]; then
    echo "HTML report:    $root/build/allure-html/index.html"
    echo "Open it in a browser (served locally; stop with Ctrl+C):"
    echo "    cd $root/build && PATH=\"$root/.venv/bin:\$PATH\" ./open_allure-results.sh"
    echo "or: $root/.venv/bin/orvane-allure open $root/build/allure-html"
else
    echo "The HTML report was not generated (see the messages above)." >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
