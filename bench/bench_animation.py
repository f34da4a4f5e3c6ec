"""The animation exports against Pillow writing the same frames, in one run: 60 frames of
640 x 480 px, for the gallery's turning 3D scatter (1500 anti-aliased markers over a wireframe:
thousands of colours a frame) and for a travelling wave on axes with ticks (a mostly white page).
Our calls render the scenes as well as encode them; Pillow only encodes frames rendered
beforehand (RGBA frames for the APNG, its own quantizer for the GIF). Each line prints the best
of a few turns of both, the ratio (> 1 means we are faster) and the file sizes. The NeuQuant
pass alone is timed natively on one frame of the scatter."""
import io
import math
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

import _kestrine_core as core
from timing import best_times

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
import gallery_animation  # noqa: E402

FRAMES = 60
DELAY_CS = 5
TURNS = 3
NATIVE = pathlib.Path(core.__file__).parent.parent / "native"
INK = (40, 40, 48, 255)


def wave_scenes(width=640.0, height=480.0):
    """A damped sine wave travelling to the right, on axes with ticks, one scene per frame."""
    left, top, right, bottom = 50.0, 20.0, width - 20.0, height - 40.0
    xs = np.linspace(0.0, 4.0 * math.pi, 1200)
    ax, bx = (right - left) / xs[-1], left
    ay, by = -(bottom - top) / 2.4, (top + bottom) / 2
    x_ticks = [v for v, _ in core.nice_ticks(0.0, xs[-1])]
    y_ticks = [v for v, _ in core.nice_ticks(-1.2, 1.2)]
    scenes = []
    for k in range(FRAMES):
        phase = 2.0 * math.pi * k / FRAMES
        scene = core.Scene(width, height)
        scene.add_path([(0, 0), (width, 0), (width, height), (0, height)],
                       fill_color=(255, 255, 255, 255), close=True)
        scene.add_path([(left, top), (right, top), (right, bottom), (left, bottom)],
                       stroke_color=INK, stroke_width=1.0, close=True)
        for v in x_ticks:
            scene.add_path([(ax * v + bx, bottom), (ax * v + bx, bottom + 5)], stroke_color=INK)
        for v in y_ticks:
            scene.add_path([(left - 5, ay * v + by), (left, ay * v + by)], stroke_color=INK)
        scene.add_line_xform(xs, np.exp(-xs / 10) * np.sin(xs - phase), ax, bx, ay, by,
                             (31, 119, 180, 255), stroke_width=2.0)
        scene.add_line_xform(xs, 0.5 * np.cos(2 * xs - phase), ax, bx, ay, by,
                             (255, 127, 14, 255), stroke_width=1.5, dash=[6.0, 3.0])
        scenes.append(scene)
    return scenes, 72.0


def scatter_scenes():
    return gallery_animation.animation_scenes(FRAMES), gallery_animation.DPI


def report(name, times, results):
    (ours, theirs), (our_file, their_file) = times, results
    print(f"  {name:<5} ours {ours * 1e3:6.0f} ms {len(our_file) / 1e6:5.2f} MB   "
          f"Pillow {theirs * 1e3:6.0f} ms {len(their_file) / 1e6:5.2f} MB   "
          f"ratio {theirs / ours:5.2f}x")


def pillow_save(frames, format):
    out = io.BytesIO()
    frames[0].save(out, format=format, save_all=True, append_images=frames[1:], loop=0,
                   duration=DELAY_CS * 10)
    return out.getvalue()


def bench(name, scenes, dpi):
    rgba = [Image.open(io.BytesIO(s.to_png(dpi=dpi))).convert("RGBA") for s in scenes]
    rgb = [frame.convert("RGB") for frame in rgba]
    width, height = rgba[0].size
    print(f"{name}: {len(scenes)} frames of {width} x {height} px")
    report("APNG", *best_times(lambda: core.scenes_to_apng(scenes, dpi, DELAY_CS, 100),
                               lambda: pillow_save(rgba, "PNG"), TURNS))
    report("GIF", *best_times(lambda: core.scenes_to_gif(scenes, dpi / 72.0, DELAY_CS),
                              lambda: pillow_save(rgb, "GIF"), TURNS))
    return rgba


def neuquant_alone(frame):
    program = NATIVE / "bench_neuquant"
    if not program.exists():
        print("bench_neuquant is built only with the development build")
        return
    width, height = frame.size
    with tempfile.NamedTemporaryFile(suffix=".rgba") as raw:
        raw.write(np.asarray(frame).tobytes())
        raw.flush()
        print(subprocess.run([str(program), raw.name, str(width), str(height)], check=True,
                             capture_output=True, text=True).stdout, end="")


def main():
    scatter = bench("turning 3D scatter", *scatter_scenes())
    bench("travelling wave", *wave_scenes())
    neuquant_alone(scatter[FRAMES // 3])


if __name__ == "__main__":
    main()
