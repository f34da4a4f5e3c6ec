"""Makes DejaVuSans-Symbols.ttf, the math typesetter's symbol face, from the full DejaVu Sans.

    .venv/bin/python fonts/make_symbol_subset.py /path/to/DejaVuSans.ttf

The face keeps exactly the characters below (838 of them, no letters or digits) with their
glyphs, layout features and names. The timestamp of the source is kept, so that the same source
and the same fontTools give the same bytes.
"""
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Inclusive ranges of the characters the symbol face covers.
SYMBOL_RANGES = [
    (0x00AC, 0x00AC), (0x00B0, 0x00B1), (0x00B7, 0x00B7), (0x00D7, 0x00D7), (0x00F7, 0x00F7),
    (0x2000, 0x2064), (0x206A, 0x206F), (0x2100, 0x2109), (0x210B, 0x2149), (0x214B, 0x214B),
    (0x214E, 0x214E), (0x2190, 0x2311), (0x2318, 0x2319), (0x231C, 0x2321), (0x2324, 0x2328),
    (0x232B, 0x232C), (0x2373, 0x2375), (0x237A, 0x237A), (0x237D, 0x237D), (0x2387, 0x2387),
    (0x2394, 0x2394), (0x239B, 0x23AE), (0x23CE, 0x23CF), (0x23E3, 0x23E3), (0x23E5, 0x23E5),
    (0x23E8, 0x23E8), (0x25A0, 0x25FF), (0x2660, 0x266F), (0x27C5, 0x27C6), (0x27E0, 0x27E0),
    (0x27E6, 0x27EB), (0x27F0, 0x27FF), (0x2906, 0x2907), (0x290A, 0x290B), (0x2940, 0x2941),
    (0x2A00, 0x2A02), (0x2A0C, 0x2A1C), (0x2A2F, 0x2A2F), (0x2A6A, 0x2A6B), (0x2A7D, 0x2AA0),
    (0x2AAE, 0x2ABA), (0x2AF9, 0x2AFA),
]

SYMBOL_CODEPOINTS = [cp for first, last in SYMBOL_RANGES for cp in range(first, last + 1)]

OUTPUT = pathlib.Path(__file__).with_name("DejaVuSans-Symbols.ttf")


def main(source):
    font = TTFont(source, recalcTimestamp=False)
    missing = [cp for cp in SYMBOL_CODEPOINTS if cp not in font.getBestCmap()]
    if missing:
        sys.exit("the source lacks " + ", ".join(f"U+{cp:04X}" for cp in missing))
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=SYMBOL_CODEPOINTS)
    subsetter.subset(font)
    font.save(OUTPUT)
    print(f"{OUTPUT.name}: {len(SYMBOL_CODEPOINTS)} characters, {OUTPUT.stat().st_size} bytes")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
