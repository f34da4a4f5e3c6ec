"""The colormap and palette registry: names, categories, tables, aliases, reversal, palettes."""

from fractions import Fraction

import pytest

import _kestrine_core as core

CATEGORIES = {
    "perceptually_uniform": ["cividis", "inferno", "magma", "plasma", "viridis"],
    "sequential": [
        "Blues", "BuGn", "BuPu", "GnBu", "Grays", "Greens", "Greys", "OrRd", "Oranges", "PuBu",
        "PuBuGn", "PuRd", "Purples", "RdPu", "Reds", "Wistia", "YlGn", "YlGnBu", "YlOrBr",
        "YlOrRd", "afmhot", "autumn", "binary", "bone", "cet_bgy", "cet_bgyw", "cet_blues",
        "cet_bmw", "cet_bmy", "cet_dimgray", "cet_fire", "cet_gouldian", "cet_gray", "cet_kb",
        "cet_kbc", "cet_kbgyw", "cet_kg", "cet_kgy", "cet_kr", "cmo_algae", "cmo_amp",
        "cmo_deep", "cmo_dense", "cmo_gray", "cmo_haline", "cmo_ice", "cmo_matter", "cmo_oxy",
        "cmo_rain", "cmo_solar", "cmo_speed", "cmo_tempo", "cmo_thermal", "cmo_turbid", "cool",
        "copper", "gist_gray", "gist_grey", "gist_heat", "gist_yarg", "gist_yerg", "gray",
        "grays", "grey", "hot", "pink", "spring", "summer", "winter",
    ],
    "diverging": [
        "BrBG", "PRGn", "PiYG", "PuOr", "RdBu", "RdGy", "RdYlBu", "RdYlGn", "Spectral", "berlin",
        "bwr", "cet_bjy", "cet_bkr", "cet_bky", "cet_bwy", "cet_coolwarm", "cet_cwr", "cet_gwv",
        "cmo_balance", "cmo_curl", "cmo_delta", "cmo_diff", "cmo_tarn", "coolwarm", "managua",
        "seismic", "vanimo",
    ],
    "cyclic": ["cet_colorwheel", "cet_isolum", "cmo_phase", "hsv", "twilight",
               "twilight_shifted"],
    "miscellaneous": [
        "CMRmap", "brg", "cet_rainbow", "cet_rainbow4", "cmo_topo", "cubehelix", "flag",
        "gist_earth", "gist_ncar", "gist_rainbow", "gist_stern", "gnuplot", "gnuplot2", "jet",
        "nipy_spectral", "ocean", "prism", "rainbow", "terrain", "turbo",
    ],
}
ALL_NAMES = sorted((n for names in CATEGORIES.values() for n in names), key=str.encode)

# Entries 0, 1, 127, 128, 254 and 255 of some tables.
TELLING_ROWS = {
    "viridis": [(68, 1, 84), (68, 2, 86), (33, 144, 141), (33, 145, 140), (251, 231, 35),
                (253, 231, 37)],
    "magma": [(0, 0, 4), (1, 0, 5), (181, 54, 122), (183, 55, 121), (252, 251, 189),
              (252, 253, 191)],
    "cividis": [(0, 34, 78), (0, 35, 79), (124, 123, 120), (125, 124, 120), (254, 230, 54),
                (254, 232, 56)],
    "gray": [(0, 0, 0), (1, 1, 1), (127, 127, 127), (128, 128, 128), (254, 254, 254),
             (255, 255, 255)],
    "binary": [(255, 255, 255), (254, 254, 254), (128, 128, 128), (127, 127, 127), (1, 1, 1),
               (0, 0, 0)],
    "Greys": [(255, 255, 255), (255, 255, 255), (151, 151, 151), (149, 149, 149), (1, 1, 1),
              (0, 0, 0)],
    "Blues": [(247, 251, 255), (246, 250, 255), (108, 174, 214), (106, 174, 214), (8, 49, 109),
              (8, 48, 107)],
    "coolwarm": [(59, 76, 192), (60, 78, 194), (220, 221, 221), (221, 220, 220), (181, 9, 39),
                 (180, 4, 38)],
    "jet": [(0, 0, 128), (0, 0, 132), (122, 255, 125), (125, 255, 122), (132, 0, 0),
            (128, 0, 0)],
    "turbo": [(48, 18, 59), (50, 21, 67), (161, 253, 61), (164, 252, 60), (126, 5, 2),
              (122, 4, 3)],
    "hsv": [(255, 0, 0), (255, 6, 0), (0, 255, 240), (0, 255, 246), (255, 0, 30), (255, 0, 24)],
    "twilight": [(226, 217, 226), (225, 217, 226), (48, 20, 55), (48, 20, 55), (226, 217, 225),
                 (226, 217, 226)],
    "cmo_phase": [(168, 120, 13), (169, 119, 15), (128, 113, 241), (125, 115, 240),
                  (166, 121, 13), (168, 120, 13)],
}
TELLING_INDICES = (0, 1, 127, 128, 254, 255)

PALETTES = {
    "Accent": "7fc97f beaed4 fdc086 ffff99 386cb0 f0027f bf5b17 666666",
    "Dark2": "1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02 a6761d 666666",
    "Paired": "a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a ffff99 "
              "b15928",
    "Pastel1": "fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc e5d8bd fddaec f2f2f2",
    "Pastel2": "b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9 fff2ae f1e2cc cccccc",
    "Set1": "e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33 a65628 f781bf 999999",
    "Set2": "66c2a5 fc8d62 8da0cb e78ac3 a6d854 ffd92f e5c494 b3b3b3",
    "Set3": "8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd ccebc5 ffed6f",
    "okabe_ito": "000000 e69f00 56b4e9 009e73 f0e442 0072b2 d55e00 cc79a7",
    "sns_bright": "023eff ff7c00 1ac938 e8000b 8b2be2 9f4800 f14cc1 a3a3a3 ffc400 00d7ff",
    "sns_colorblind": "0173b2 de8f05 029e73 d55e00 cc78bc ca9161 fbafe4 949494 ece133 56b4e9",
    "sns_dark": "001c7f b1400d 12711c 8c0800 591e71 592f0d a23582 3c3c3c b8850a 006374",
    "sns_deep": "4c72b0 dd8452 55a868 c44e52 8172b3 937860 da8bc3 8c8c8c ccb974 64b5cd",
    "sns_muted": "4878d0 ee854a 6acc64 d65f5f 956cb4 8c613c dc7ec0 797979 d5bb67 82c6e2",
    "sns_pastel": "a1c9f4 ffb482 8de5a1 ff9f9b d0bbff debb9b fab0e4 cfcfcf fffea3 b9f2f0",
    "tab10": "1f77b4 ff7f0e 2ca02c d62728 9467bd 8c564b e377c2 7f7f7f bcbd22 17becf",
    "tab20": "1f77b4 aec7e8 ff7f0e ffbb78 2ca02c 98df8a d62728 ff9896 9467bd c5b0d5 8c564b "
             "c49c94 e377c2 f7b6d2 7f7f7f c7c7c7 bcbd22 dbdb8d 17becf 9edae5",
    "tab20b": "393b79 5254a3 6b6ecf 9c9ede 637939 8ca252 b5cf6b cedb9c 8c6d31 bd9e39 e7ba52 "
              "e7cb94 843c39 ad494a d6616b e7969c 7b4173 a55194 ce6dbd de9ed6",
    "tab20c": "3182bd 6baed6 9ecae1 c6dbef e6550d fd8d3c fdae6b fdd0a2 31a354 74c476 a1d99b "
              "c7e9c0 756bb1 9e9ac8 bcbddc dadaeb 636363 969696 bdbdbd d9d9d9",
}
# The first eight of the 256 colours of each Glasbey set.
GLASBEY_STARTS = {
    "cet_glasbey": "d60000 8c3bff 018700 00acc6 97ff00 ff7ed1 6b004f ffa52f",
    "cet_glasbey_cool": "0c69ff 08954d 00cae4 49ff90 005760 aca3ff 75728e 4b00bd",
    "cet_glasbey_dark": "d60000 8c3bff 018700 00acc6 e6a500 ff7ed1 6b004f 573b00",
    "cet_glasbey_hv": "2fa1da fb4f2f e4ae38 6d904f 8a8a8a 16bdcf 9367bc d62628",
    "cet_glasbey_light": "d60000 018700 b500ff 05acc6 97ff00 ffa52f ff8ec8 79525e",
    "cet_glasbey_warm": "d60000 ff62f7 ac9c00 740070 504900 ff9a89 907089 fff070",
}
PALETTE_NAMES = sorted([*PALETTES, *GLASBEY_STARTS], key=str.encode)

# Names that resolve to one stored table.
ALIAS_GROUPS = [("Grays", "Greys", "grays"), ("gray", "grey"), ("gist_gray", "gist_grey"),
                ("gist_yarg", "gist_yerg")]


def hex_colors(text):
    return [tuple(int(h[k:k + 2], 16) for k in (0, 2, 4)) for h in text.split()]


def byte(value):
    """An exact value in [0, 1] times 255, halves rounded up."""
    scaled = Fraction(value) * 255
    return int(scaled + Fraction(1, 2)) if scaled >= 0 else 0


def formula_table(red, green, blue):
    xs = [Fraction(i, 255) for i in range(256)]
    return [(byte(red(x)), byte(green(x)), byte(blue(x))) for x in xs]


def test_names_in_byte_order_with_counts():
    names = core.list_colormaps()
    assert names == ALL_NAMES
    assert len(names) == 127 and len(set(names)) == 127
    assert names[:3] == ["Blues", "BrBG", "BuGn"]
    assert names[-3:] == ["vanimo", "viridis", "winter"]
    assert core.list_colormaps(None) == names
    assert not any(n.endswith("_r") for n in names)


@pytest.mark.parametrize("category", list(CATEGORIES))
def test_category_lists(category):
    assert core.list_colormaps(category) == CATEGORIES[category]
    assert core.list_colormaps(category=category) == CATEGORIES[category]


@pytest.mark.parametrize("category", ["Sequential", "sequential ", "", "cyclic\0", "misc"])
def test_unknown_category_gives_empty_list(category):
    assert core.list_colormaps(category) == []


def test_every_table_is_256_byte_triples():
    for name in ALL_NAMES:
        table = core.colormap_table(name)
        assert isinstance(table, list) and len(table) == 256, name
        for entry in table:
            assert type(entry) is tuple and len(entry) == 3
            assert all(type(v) is int and 0 <= v <= 255 for v in entry)


@pytest.mark.parametrize("name", list(TELLING_ROWS))
def test_telling_rows(name):
    table = core.colormap_table(name)
    assert [table[i] for i in TELLING_INDICES] == TELLING_ROWS[name]


def test_gray_and_binary_are_exact_ramps():
    assert core.colormap_table("gray") == [(i, i, i) for i in range(256)]
    assert core.colormap_table("binary") == [(255 - i,) * 3 for i in range(256)]
    assert core.colormap_table("gray_r") == [(255 - i,) * 3 for i in range(256)]


# Maps defined by simple channel formulas of x = i / 255; the exact values, rounded with halves
# up, must come out, including the entries where x * 255 lands exactly on a half.
FORMULA_MAPS = {
    "autumn": (lambda x: 1, lambda x: x, lambda x: 0),
    "spring": (lambda x: 1, lambda x: x, lambda x: 1 - x),
    "cool": (lambda x: x, lambda x: 1 - x, lambda x: 1),
    "summer": (lambda x: x, lambda x: Fraction(1, 2) + x / 2, lambda x: Fraction(2, 5)),
    "winter": (lambda x: 0, lambda x: x, lambda x: 1 - x / 2),
    "bwr": (lambda x: min(2 * x, 1), lambda x: 1 - abs(2 * x - 1), lambda x: min(2 - 2 * x, 1)),
}


@pytest.mark.parametrize("name", list(FORMULA_MAPS))
def test_formula_maps(name):
    assert core.colormap_table(name) == formula_table(*FORMULA_MAPS[name])


@pytest.mark.parametrize("group", ALIAS_GROUPS)
def test_aliases_share_a_table(group):
    tables = [core.colormap_table(n) for n in group]
    assert all(t == tables[0] for t in tables)


def test_distinct_tables():
    # 122 stored tables; gray/gist_gray and binary/gist_yarg are stored apart but equal.
    assert core.colormap_table("gray") == core.colormap_table("gist_gray")
    assert core.colormap_table("binary") == core.colormap_table("gist_yarg")
    contents = {tuple(core.colormap_table(n)) for n in ALL_NAMES}
    assert len(contents) == 122 - 2


@pytest.mark.parametrize("name", ALL_NAMES)
def test_reversal_rule(name):
    assert core.colormap_table(name + "_r") == core.colormap_table(name)[::-1]


@pytest.mark.parametrize("name", ["Viridis", "viridis_r_r", "_r", "", "r", "viridis_", "viridis_R",
                                  "viridis ", "viridis\0", "cmo.phase", "tab10", "tab10_r",
                                  "cet_glasbey", "ßviridis"])
def test_unknown_colormaps_give_none(name):
    assert core.colormap_table(name) is None


def test_results_are_fresh_lists():
    table = core.colormap_table("viridis")
    table[0] = None
    assert core.colormap_table("viridis")[0] == (68, 1, 84)


def test_palette_names():
    names = core.list_palettes()
    assert names == PALETTE_NAMES
    assert len(names) == 25 and names[0] == "Accent" and names[-1] == "tab20c"


@pytest.mark.parametrize("name", list(PALETTES))
def test_short_palette_colors(name):
    assert core.categorical_palette(name) == hex_colors(PALETTES[name])


@pytest.mark.parametrize("name", list(GLASBEY_STARTS))
def test_glasbey_palettes(name):
    colors = core.categorical_palette(name)
    assert len(colors) == 256 and len(set(colors)) == 256
    assert colors[:8] == hex_colors(GLASBEY_STARTS[name])
    assert all(type(c) is tuple and len(c) == 3 and all(0 <= v <= 255 for v in c)
               for c in colors)


@pytest.mark.parametrize("name", ["tab10_r", "Tab10", "viridis", "glasbey", "okabe_ito ", ""])
def test_unknown_palettes_give_none(name):
    assert core.categorical_palette(name) is None


@pytest.mark.parametrize("call, message", [
    (lambda: core.colormap_table(b"viridis"),
     "argument 'name': 'bytes' object is not an instance of 'str'"),
    (lambda: core.colormap_table(None), "argument 'name': 'None' is not an instance of 'str'"),
    (lambda: core.list_colormaps(3),
     "argument 'category': 'int' object is not an instance of 'str'"),
    (lambda: core.categorical_palette(["tab10"]),
     "argument 'name': 'list' object is not an instance of 'str'"),
])
def test_non_string_arguments_raise(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call", [
    lambda: core.colormap_table(),
    lambda: core.colormap_table("gray", "gray"),
    lambda: core.list_colormaps("cyclic", None),
    lambda: core.categorical_palette(title="tab10"),
    lambda: core.list_palettes("tab10"),
])
def test_arity_errors(call):
    with pytest.raises(TypeError):
        call()


def test_signatures():
    import inspect

    assert str(inspect.signature(core.colormap_table)) == "(name)"
    assert str(inspect.signature(core.list_colormaps)) == "(category=None)"
    assert str(inspect.signature(core.categorical_palette)) == "(name)"
    assert str(inspect.signature(core.list_palettes)) == "()"
