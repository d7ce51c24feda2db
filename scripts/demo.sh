#!/usr/bin/env bash
# The main job: build the library, the stand-in server and the example
# client, then run the client against the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target cxplugin cxsim hello_client
bash examples/demo.sh build/default
