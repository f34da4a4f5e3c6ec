"""The command line the case fuzzers share (tests/fuzz_math.py, tests/fuzz_pickle.py): cases run
in chunks, each chunk in a child process, so that a crash or a sanitizer report ends one chunk
and is reported with the last case it started, which --replay runs again alone."""
import argparse
import pathlib
import subprocess
import sys
import tempfile
import time

# A chunk that runs longer than this is reported as a hang.
CHUNK_TIMEOUT_SECONDS = 1800


def main(script, doc, replay, fuzz, iterations):
    """`replay(seed, index)` runs one case here; `fuzz(seed, iterations, case_file)` runs the cases
    (seed, 0) to (seed, iterations - 1), writing each case's "SEED INDEX" line to case_file
    before it starts."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--iterations", type=int, default=iterations,
                        help="cases per child process")
    parser.add_argument("--replay", nargs=2, type=int, metavar=("SEED", "INDEX"))
    parser.add_argument("--chunk", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--case-file", type=pathlib.Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.replay:
        replay(*args.replay)
        print("ok")
        return 0
    if args.chunk is not None:
        fuzz(args.chunk, args.iterations, args.case_file)
        return 0
    deadline = time.monotonic() + args.seconds
    faults, chunks = 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        case_file = pathlib.Path(scratch) / "case"
        seed = args.seed
        while time.monotonic() < deadline:
            command = [sys.executable, script, "--chunk", str(seed), "--iterations",
                       str(args.iterations), "--case-file", str(case_file)]
            try:
                result = subprocess.run(command, capture_output=True, text=True,
                                        timeout=CHUNK_TIMEOUT_SECONDS)
                failure = result.returncode != 0 and f"exit {result.returncode}"
                stderr = result.stderr
            except subprocess.TimeoutExpired:
                failure, stderr = f"no answer within {CHUNK_TIMEOUT_SECONDS} s", ""
            chunks += 1
            if failure:
                faults += 1
                last = case_file.read_text() if case_file.exists() else "(no case started)"
                print(f"FAULT in chunk {seed} ({failure}); last case:\n{last}{stderr[-4000:]}\n",
                      flush=True)
            seed += 1
    print(f"{chunks} chunks of {args.iterations} cases from seed {args.seed}: {faults} faults")
    return 1 if faults else 0
