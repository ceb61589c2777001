#!/usr/bin/env bash
# Builds the example program and runs it on a query:
#   ./scripts/example.sh [QUERY_FILE | -]
# QUERY_FILE is parsed, `-` reads standard input, and with no argument the
# sample bench/data/query.graphql is.
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ "$#" -le 1 ] || { echo "usage: $0 [QUERY_FILE | -]" >&2; exit 2; }

ensure_build_tools

build="$repo_root/build/example"
configure_build "$build" -DDOVRANE_BUILD_EXAMPLES=ON -DDOVRANE_BUILD_PYTHON=OFF
cmake --build "$build" -j"$jobs" --target parse_query
"$build/examples/parse_query" "${1:-$repo_root/bench/data/query.graphql}"
