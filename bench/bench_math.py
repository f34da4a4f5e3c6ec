"""Math label throughput: measure_math and add_math of 1,000 typical axis labels ($10^{-3}$,
$\\alpha_i$, $\\frac{1}{2}$, ...) in calls per second, against measure_text and add_text of the
same labels without their markup, and where the time of one label goes, timed natively by
bench_math_native (built beside the module): the font context, reaching the faces (parsed
once per process, then found in a cache) and the layout itself. The rest of a call is argument
conversion and, for add_math, turning the box into scene nodes."""
import pathlib
import subprocess
import time

import _kestrine_core as core
from timing import best_time, first_two_calls

NATIVE = pathlib.Path(core.__file__).resolve().parent.parent / "native" / "bench_math_native"
SIZE = 8.0
PATTERNS = ["$10^{-%d}$", "$\\alpha_%d$", "$\\frac{1}{%d}$", "$x_{%d}^2$", "time $t_%d$ (s)"]


def labels(count):
    return [PATTERNS[k % 5] % (k % 9 + 1) for k in range(count)]


def calls_per_second(name, seconds, count, peer=None):
    line = f"{name:<48} {count / seconds:12,.0f} calls/s"
    if peer is not None:
        line += f"   ({peer[0]}: {count / peer[1]:10,.0f} calls/s, ratio {seconds / peer[1]:5.2f}x)"
    print(line)


def main():
    math_labels = labels(1000)
    plain = [label.replace("$", "").replace("\\", "") for label in math_labels]
    scene = core.Scene(640, 480)
    measure = best_time(lambda: [scene.measure_math(label, SIZE) for label in math_labels])
    measure_plain = best_time(lambda: [scene.measure_text(label, SIZE) for label in plain])

    def add_all(add, texts):
        target = core.Scene(640, 480)
        adder = getattr(target, add)
        for k, label in enumerate(texts):
            adder(k % 600, k % 480, label, SIZE)

    add = best_time(lambda: add_all("add_math", math_labels))
    add_plain = best_time(lambda: add_all("add_text", plain))
    calls_per_second("measure_math, 1,000 axis labels", measure, 1000,
                     ("measure_text of the bare text", measure_plain))
    calls_per_second("add_math, 1,000 axis labels", add, 1000, ("add_text", add_plain))

    out = subprocess.run([str(NATIVE)], capture_output=True, text=True, check=True).stdout
    native = {key: float(value) for key, value in (line.split() for line in out.splitlines())}
    count = native["labels"]
    per_label = {part: native[f"{part}_seconds"] / count * 1e6 for part in ("context", "faces", "layout")}
    native_total = sum(per_label.values())
    python_call = measure / 1000 * 1e6
    print(f"{'one measure_math call':<48} {python_call:8.2f} us: context {per_label['context']:.2f}"
          f" + faces {per_label['faces']:.2f} + layout {per_label['layout']:.2f} us natively,"
          f" {max(python_call - native_total, 0):.2f} us in the call itself")
    first, second = first_two_calls('scene.measure_math("$x^2$", 8)',
                                    setup="scene = core.Scene(10, 10)")
    print(f"{'first math call (font database, faces parsed)':<48} {first * 1e3:8.2f} ms   "
          f"second {second * 1e6:8.1f} us: faces are parsed once per process")


if __name__ == "__main__":
    main()
