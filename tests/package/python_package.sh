#!/usr/bin/env bash
# The Python package as a POS developer installs it, run under with_simulators.sh: pip installs
# samples/python into a fresh virtual environment without the network (no index, no build
# isolation: setuptools and wheel come from the system's Python), then the installed module
# completes a refund and a swiped sale and the installed `ztingenico` command runs one call.
# Usage: python_package.sh SOURCE_DIR VERSION LIBRARY
set -euo pipefail
source_dir=$1 version=$2 library=$3
python=/usr/bin/python3  # the system's, whose setuptools the build uses

# Only what this script says: no index, no extra wheel folders from the environment.
for name in $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

rm -rf venv package
# A copy: pip builds in the source folder and leaves build/ and *.egg-info there.
cp -r "$source_dir/samples/python" package
"$python" -m venv --system-site-packages venv
venv/bin/pip install --quiet --no-build-isolation --no-index ./package
rm -rf package

# From another folder, so that only the installed module can be imported.
mkdir -p elsewhere && cd elsewhere
export ZTINGENICO_LIBRARY=$library
../venv/bin/python - "$version" <<'PY'
import importlib.metadata
import os
import sys

import ztingenico

assert "site-packages" in ztingenico.__file__, ztingenico.__file__
assert importlib.metadata.version("ztingenico") == sys.argv[1], \
    (importlib.metadata.version("ztingenico"), sys.argv[1])

credentials = ("<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>"
               "<ZTPASS>pass</ZTPASS>")
library = ztingenico.Library()
cases = [
    ("refund", "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>" + credentials +
     "<AMOUNT>6.20</AMOUNT><URL>2</URL>", "CREDIT", "6.20"),
    ("swiped sale", "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE>"
     "<CONNECTTO>127.0.0.1</CONNECTTO>" + credentials + "<AMOUNT>8.40</AMOUNT><URL>2</URL>",
     "SALE", "8.40"),
]
for why, parameters, type_, amount in cases:
    result = ztingenico.parse_result(library.process_on_demand(parameters))
    assert ztingenico.outcome(result) == ztingenico.APPROVED, (why, result)
    assert result["ZTTRANSACTIONTYPE"] == type_ and result["AMOUNT"] == amount, (why, result)
    print(f"ok: {why} approved through the installed module")
PY

refund="<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><ZTCLIENTID>c</ZTCLIENTID><ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS><AMOUNT>2.30</AMOUNT><URL>2</URL>"
../venv/bin/ztingenico ondemand "$refund" | grep -qx "approved"
echo "ok: the installed ztingenico command"
