"""Runs one call in a child interpreter whose address space is capped (RLIMIT_AS), so that a
request for more memory than the cap can be shown to be refused up front, by the module's own
check, without straining the machine.

The cap leaves the child a fixed room above what it occupies once NumPy and the module are
imported, so the cases mean the same on every machine. AddressSanitizer reserves terabytes of
address space, so sanitized runs skip these tests."""
import os
import subprocess
import sys

import pytest

# What the child may still take; every refusal tested asks for more, every success for less.
ROOM = 2 * 2**30

skip_if_sanitized = pytest.mark.skipif(
    os.environ.get("KESTRINE_SANITIZED") == "1",
    reason="AddressSanitizer reserves more address space than the cap allows")

CHILD = """
import os, resource
import numpy as np
import _kestrine_core as k
occupied = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (occupied + {room}, occupied + {room}))
try:
    {call}
except MemoryError as error:
    print(error)
else:
    print("no MemoryError")
"""


def outcome_under_cap(call, room=ROOM):
    """The message of the MemoryError that `call` (source text; `k` is the module, `np` NumPy)
    raises under the cap, or "no MemoryError". A smaller `room` lets a test of a limit that is
    met while memory is filled reach it without filling much."""
    child = subprocess.run([sys.executable, "-c", CHILD.format(room=room, call=call)],
                           capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    return child.stdout.strip()
