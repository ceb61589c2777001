#!/usr/bin/env bash
# Builds the _dovrane module and runs the Python example on the host
# stand-in (tests/host):
#   ./scripts/example_python.sh [QUERY_FILE] [--variables JSON] [--operation NAME]
# It runs under the interpreter named in PYTHON, else under the active virtual
# environment's, else under the first CPython 3.10 to 3.13 on the machine.
set -euo pipefail
source "$(dirname "$0")/common.sh"

first_interpreter() {
    local interpreters
    interpreters="$(find_interpreters)"
    echo "${interpreters%%$'\n'*}"
}

# The abi3 module loads into any CPython 3.10 to 3.13, so an interpreter the
# user chose is taken as it is, or refused with the reason.
if [ -n "${PYTHON:-}" ]; then
    python="$(command -v "$PYTHON" || true)"
    chosen_by="PYTHON"
    [ -n "$python" ] || { echo "PYTHON=$PYTHON: no such interpreter" >&2; exit 1; }
elif [ -n "${VIRTUAL_ENV:-}" ]; then
    python="$VIRTUAL_ENV/bin/python"
    chosen_by="the active virtual environment"
    [ -x "$python" ] || { echo "the active virtual environment $VIRTUAL_ENV has no bin/python" >&2; exit 1; }
else
    python="$(first_interpreter)"
    if [ -z "$python" ]; then
        ensure_system_packages python3
        python="$(first_interpreter)"
    fi
    chosen_by="the first CPython 3.10-3.13 found"
    [ -n "$python" ] || { echo "no CPython 3.10-3.13 found; name one in PYTHON" >&2; exit 1; }
fi
if ! "$python" -c 'import sys; sys.exit(not (sys.implementation.name == "cpython" and (3, 10) <= sys.version_info[:2] <= (3, 13)))' 2>/dev/null; then
    version="$("$python" -c 'import platform; print(platform.python_implementation(), platform.python_version())' 2>&1)" ||
        version="not a working Python (${version%%$'\n'*})"
    echo "$python ($chosen_by) is $version; the _dovrane module loads into CPython 3.10 to 3.13:" \
         "name one in PYTHON, or activate a virtual environment made with one" >&2
    exit 1
fi

ensure_build_tools
# The module builds against the 3.10 headers when there are any, else against
# this interpreter's, which Debian ships in python3-dev.
"$python" -c 'import os, sysconfig, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' ||
    ensure_system_packages python3-dev

build="$repo_root/build/example-python"
configure_build "$build"
cmake --build "$build" -j"$jobs" --target _dovrane
echo "running examples/bookshop.py under $("$python" -V 2>&1) ($python, $chosen_by)"
PYTHONPATH="$build/python:$repo_root/tests/host${PYTHONPATH:+:$PYTHONPATH}" "$python" "$repo_root/examples/bookshop.py" "$@"
