"""What the kn_recover test scripts share: the list of failed checks, checking, hashing and
running a tool whose output is wanted."""

import hashlib
import os
import subprocess

failures = []
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    return condition


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout
