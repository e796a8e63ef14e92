#!/usr/bin/env python3
"""Builds the icon font "Tavik Icons" from the Material Icons font.

Every row of the glyph table (value or "-", code point, source glyph by ligature name) puts a copy
of the source glyph on the code point; nothing else is kept. Usage:
    build_icon_font.py <MaterialIcons-Regular.ttf> <icon_glyphs.tsv> <output.ttf>
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

FAMILY = "Tavik Icons"


def ligature_glyphs(font):
    """Maps each ligature name of the source (e.g. "arrow_back") to its glyph."""
    ascii_of = {glyph: chr(code) for code, glyph in font.getBestCmap().items() if code < 128}
    names = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            for first, ligatures in getattr(table, "ligatures", {}).items():
                for ligature in ligatures:
                    parts = [first] + list(ligature.Component)
                    if all(p in ascii_of for p in parts):
                        names["".join(ascii_of[p] for p in parts)] = ligature.LigGlyph
    return names


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            value, code_point, source = line.split("\t")
            rows.append((value, int(code_point, 16), source))
    return rows


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source_path, table_path, output_path = sys.argv[1:]
    font = TTFont(source_path)
    glyph_of = ligature_glyphs(font)
    mapping = {}
    for value, code_point, source in read_table(table_path):
        if source not in glyph_of:
            sys.exit(f"icon {value}: no glyph named {source!r} in {source_path}")
        if mapping.get(code_point, glyph_of[source]) != glyph_of[source]:
            sys.exit(f"icon {value}: U+{code_point:04X} is mapped to two glyphs")
        mapping[code_point] = glyph_of[source]

    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(mapping.values())))
    subsetter.subset(font)

    cmap = CmapSubtable.newSubtable(4)
    cmap.platformID, cmap.platEncID, cmap.language = 3, 1, 0
    cmap.cmap = dict(sorted(mapping.items()))
    font["cmap"].tables = [cmap]

    names = font["name"]
    names.names = [n for n in names.names if n.nameID not in (1, 2, 3, 4, 6, 16, 17)]
    for name_id, text in ((1, FAMILY), (2, "Regular"), (3, "Tavik Icons Regular"), (4, "Tavik Icons Regular"),
                          (6, "TavikIcons-Regular")):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    font.save(output_path)


if __name__ == "__main__":
    main()
