#!/usr/bin/env python3
"""Writes the glyph tables of the fourteen built-in fonts as C++ source.

It reads bitmap fonts of Debian's X11 font packages, fits each font's glyphs
to its line height, top margin and cap height, gives every glyph its 2-pixel
halo, draws the 45-degree images of the fonts that carry them, and writes
control/graphics/font_data.cpp:

    python3 tools/fontgen/fontgen.py control/graphics/font_data.cpp

Generator only (the build does not need them): the Debian packages
  xfonts-100dpi    Adobe Helvetica Bold, 100 dpi (fonts 5, 6 and 18);
                   "Permission to use, copy, modify, distribute, and
                   sublicense this software and its documentation for any
                   purpose and without fee is hereby granted" (Adobe Systems,
                   Digital Equipment Corporation)
  xfonts-terminus  Terminus Font (fonts 8 to 17 and 19); SIL Open Font
                   License 1.1, Dimitar Toshkov Zhekov
  xfonts-base      misc-fixed 7x14 (font 10); public domain
"""
import gzip
import math
import struct
import sys

X11 = "/usr/share/fonts/X11/"
HALO = 2
DIAGONAL_SAMPLES = 4

# ---------------------------------------------------------------- PCF reading

PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS = 4, 8, 32


class SourceGlyph:
    """Ink pixels of one character: rows of 0/1, the row count above the
    baseline, and the advance of the source font."""

    def __init__(self, rows, ascent, advance):
        self.rows = rows
        self.ascent = ascent
        self.advance = advance


def trim(rows, ascent):
    """Cuts empty rows and columns; returns (rows, ascent) of the ink box."""
    used_rows = [y for y, r in enumerate(rows) if any(r)]
    if not used_rows:
        return [], 0
    used_cols = [x for x in range(len(rows[0])) if any(r[x] for r in rows)]
    top, bottom = used_rows[0], used_rows[-1]
    left, right = used_cols[0], used_cols[-1]
    return [r[left:right + 1] for r in rows[top:bottom + 1]], ascent - top


def read_pcf(path):
    """The glyphs of a PCF font by Unicode code point (the fonts read here
    are all ISO 10646 encoded)."""
    data = gzip.open(path).read()
    if data[:4] != b"\x01fcp":
        raise SystemExit(f"{path}: not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, _, _, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = offset

    def table(kind):
        (fmt,) = struct.unpack_from("<I", data, tables[kind])
        return fmt, (">" if fmt & 4 else "<"), tables[kind] + 4

    fmt, e, p = table(PCF_METRICS)
    metrics = []
    if fmt & 0x100:
        (n,) = struct.unpack_from(e + "H", data, p)
        p += 2
        for _ in range(n):
            metrics.append([b - 0x80 for b in data[p:p + 5]])
            p += 5
    else:
        (n,) = struct.unpack_from(e + "I", data, p)
        p += 4
        for _ in range(n):
            metrics.append(list(struct.unpack_from(e + "hhhhh", data, p)))
            p += 12

    fmt, e, p = table(PCF_BITMAPS)
    (n,) = struct.unpack_from(e + "I", data, p)
    offsets = struct.unpack_from(e + "%dI" % n, data, p + 4)
    base = p + 4 + 4 * n + 16
    pad = 1 << (fmt & 3)
    msb_first = bool(fmt & 8)
    glyphs = []
    for i, (lb, rb, advance, ascent, descent) in enumerate(metrics):
        width, height = rb - lb, ascent + descent
        row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for y in range(height):
            start = base + offsets[i] + y * row_bytes
            row = []
            for x in range(width):
                byte = data[start + x // 8]
                row.append((byte >> (7 - x % 8)) & 1 if msb_first else (byte >> (x % 8)) & 1)
            rows.append(row)
        ink, ink_ascent = trim(rows, ascent)
        glyphs.append(SourceGlyph(ink, ink_ascent, advance))

    fmt, e, p = table(PCF_BDF_ENCODINGS)
    min2, max2, min1, max1, _ = struct.unpack_from(e + "5h", data, p)
    p += 10
    by_code = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            (index,) = struct.unpack_from(e + "H", data, p)
            p += 2
            if index != 0xFFFF:
                by_code[(b1 << 8) | b2] = glyphs[index]
    return by_code


# ------------------------------------------------------------ glyph shaping


def resample(glyph, scale):
    """The glyph scaled about its baseline; each target pixel is ink when at
    least half of the source area it covers is."""
    if not glyph.rows:
        return SourceGlyph([], 0, round(glyph.advance * scale))
    h, w = len(glyph.rows), len(glyph.rows[0])
    th, tw = round(h * scale), round(w * scale)
    n = DIAGONAL_SAMPLES
    rows = []
    for ty in range(th):
        row = []
        for tx in range(tw):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = int((tx + (sx + 0.5) / n) * w / tw)
                    y = int((ty + (sy + 0.5) / n) * h / th)
                    hits += glyph.rows[y][x]
            row.append(1 if hits * 2 >= n * n else 0)
        rows.append(row)
    ink, ascent = trim(rows, round(glyph.ascent * scale))
    return SourceGlyph(ink, ascent, round(glyph.advance * scale))


def with_halo(rows, width, height):
    """The glyph's pixel block: 254 strokes, 253 the halo within HALO pixels
    (corners rounded), 255 elsewhere; HALO pixels of margin on every side."""
    m = HALO
    out = [[255] * (width + 2 * m) for _ in range(height + 2 * m)]
    for y in range(height):
        for x in range(width):
            if rows[y][x]:
                for dy in range(-m, m + 1):
                    for dx in range(-m, m + 1):
                        if abs(dx) + abs(dy) <= m + 1:
                            out[y + m + dy][x + m + dx] = 253
    for y in range(height):
        for x in range(width):
            if rows[y][x]:
                out[y + m][x + m] = 254
    return out


def diagonal(rows, top, baseline):
    """The glyph turned 45 degrees anticlockwise about its baseline point.
    Returns (rows, x offset of the ink box from that point, rows from the
    ink box's top down to that point)."""
    if not rows:
        return [], 0, 0
    h, w = len(rows), len(rows[0])
    r2 = math.sqrt(2.0)

    def ink(u, v):
        # u: column from the glyph's left; v: row from the baseline.
        col, row = math.floor(u), math.floor(v) - (top - baseline)
        return 0 <= row < h and 0 <= col < w and rows[row][col]

    corners = [(u, v) for u in (0, w) for v in (top - baseline, top - baseline + h)]
    xs = [(u + v) / r2 for u, v in corners]
    ys = [(v - u) / r2 for u, v in corners]
    x0, x1 = math.floor(min(xs)) - 1, math.ceil(max(xs)) + 1
    y0, y1 = math.floor(min(ys)) - 1, math.ceil(max(ys)) + 1
    n = DIAGONAL_SAMPLES
    image = []
    for y in range(y0, y1):
        row = []
        for x in range(x0, x1):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    hits += ink((px - py) / r2, (px + py) / r2)
            row.append(1 if hits * 5 >= n * n * 2 else 0)
        image.append(row)
    used_rows = [y for y, r in enumerate(image) if any(r)]
    if not used_rows:
        return [], 0, 0
    used_cols = [x for x in range(len(image[0])) if any(r[x] for r in image)]
    top_row, left_col = used_rows[0], used_cols[0]
    image = [r[left_col:used_cols[-1] + 1] for r in image[top_row:used_rows[-1] + 1]]
    x_offset, y_offset = x0 + left_col, -(y0 + top_row)
    if y_offset < 0:
        # The box must not start below the baseline point: pad it upwards.
        image = [[0] * len(image[0]) for _ in range(-y_offset)] + image
        y_offset = 0
    return image, x_offset, y_offset


# ------------------------------------------------------------- the fonts

SET0_TEXT = list(range(32, 127)) + [128, 161, 176] + list(range(191, 215)) + \
    list(range(216, 222)) + list(range(223, 247)) + list(range(248, 254))
SET0_CAPITALS = list(range(32, 96)) + [176, 196, 214, 220]
SET0_DIGITS = [32, 45, 46] + list(range(48, 58)) + [176]
# Character set 1: Central and Eastern European letters, each capital at an
# even code from 32 and its small letter after it, then the dotted capital I.
SET1_PAIRS = "ĄĆČĎĐĘĚĞĹĽŁŃŇŐŒŔŘŚŞŠŢŤŮŰŹŻŽĂĀĒĪŪĖ"
SET1_EXTRA = "İ"
# Character set 2: the signs of the upper half that set 0 leaves out.
SET2_TEXT = "£¥§©®±²³µ¶·¼½¾×÷«»"
SET2_CAPITALS = "£§©®±²³×÷"


def set0_unicode(code):
    return 0x20AC if code == 128 else code


def text_sets(set2):
    set1 = []
    for k, capital in enumerate(SET1_PAIRS):
        set1 += [(32 + 2 * k, ord(capital)), (33 + 2 * k, ord(capital.lower()))]
    set1.append((32 + 2 * len(SET1_PAIRS), ord(SET1_EXTRA)))
    return ([(c, set0_unicode(c)) for c in SET0_TEXT], set1, [(ord(c), ord(c)) for c in set2])


def capital_sets(extra):
    set0 = [(c, set0_unicode(c)) for c in SET0_CAPITALS + extra]
    aliases0 = [(c + 32, c) for c in range(65, 91)] + [(c + 32, c) for c in [196, 214, 220] + extra]
    set1 = [(32 + 2 * k, ord(capital)) for k, capital in enumerate(SET1_PAIRS)]
    set1.append((32 + 2 * len(SET1_PAIRS), ord(SET1_EXTRA)))
    aliases1 = [(33 + 2 * k, 32 + 2 * k) for k in range(len(SET1_PAIRS))]
    return (set0, set1, [(ord(c), ord(c)) for c in SET2_CAPITALS]), (aliases0, aliases1, [])


def digit_sets():
    return ([(c, c) for c in SET0_DIGITS], [], []), ([], [], [])


HELV_B08 = X11 + "100dpi/helvB08.pcf.gz"
HELV_B10 = X11 + "100dpi/helvB10.pcf.gz"
TER = X11 + "misc/ter-u%s_unicode.pcf.gz"
FIXED_7X14 = X11 + "misc/7x14.pcf.gz"

# id: source, scale, (line height, line gap, spacing, top margin, cap height),
# diagonal header bytes or None, kind, width (space width for text fonts,
# glyph width otherwise), character sets, aliases, glyph counts.
FONTS = [
    (5, HELV_B08, 1, (13, 1, 1, 3, 8), None, "text", None, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (6, HELV_B08, 1, (13, 1, 1, 3, 8), (9, 1, 1, 6), "text", None, text_sets(SET2_TEXT[:16]), None, (159, 68, 17)),
    (8, TER % "16b", 1, (16, 2, 2, 3, 10), None, "text", 3, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (9, TER % "16b", 1, (16, 2, 1, 3, 10), (12, 1, 2, 7), "text", 4, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (10, FIXED_7X14, 1, (16, 2, 1, 3, 10), None, "fixed", 6) + capital_sets([197]) + ((70, 35, 10),),
    (11, TER % "18b", 1, (18, 2, 2, 3, 12), None, "text", 4, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (12, TER % "18b", 1, (18, 2, 2, 3, 12), (13, 2, 2, 8), "text", 4, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (13, TER % "18n", 1, (18, 2, 2, 3, 12), None, "fixed", 8) + capital_sets([]) + ((69, 35, 10),),
    (14, TER % "24b", 1, (23, 2, 2, 4, 15), None, "text", 5, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (15, TER % "24b", 1, (23, 2, 2, 4, 15), (16, 2, 2, 11), "text", 5, text_sets(SET2_TEXT), None, (159, 68, 19)),
    (16, TER % "24n", 1, (23, 2, 2, 4, 15), None, "fixed", 10) + capital_sets([]) + ((69, 35, 10),),
    (17, TER % "24n", 1, (23, 2, 2, 4, 15), None, "fixed", 10) + capital_sets([]) + ((69, 35, 10),),
    (18, HELV_B10, 2, (22, 2, 2, 0, 22), None, "fixed", 14) + digit_sets() + ((15, 1, 1),),
    (19, TER % "32b", 1.45, (29, 2, 3, 0, 29), None, "fixed", 19) + digit_sets() + ((15, 1, 1),),
]
MISSING_WIDTH = {18: -2, 19: -3}


class Glyph:
    def __init__(self, width, height, top, image, diagonal_fields, diagonal_image):
        self.width, self.height, self.top = width, height, top
        self.image = image
        self.diagonal = diagonal_fields
        self.diagonal_image = diagonal_image


class Images:
    """The pool of distinct pixel blocks, each written once."""

    def __init__(self):
        self.index = {}
        self.encoded = []

    def add(self, block):
        text = encode(block)
        if text not in self.index:
            self.index[text] = len(self.encoded)
            self.encoded.append(text)
        return self.index[text]


# Runs of one pixel value: 90 printable characters without '"', '?' and '\',
# value 255, 253, 254 times 30 run lengths.
ALPHABET = [chr(c) for c in range(35, 127) if c not in (63, 92)]
RUN_VALUES = {255: 0, 253: 1, 254: 2}


def encode(block):
    pixels = [p for row in block for p in row]
    out = []
    i = 0
    while i < len(pixels):
        j = i
        while j < len(pixels) and pixels[j] == pixels[i] and j - i < 30:
            j += 1
        out.append(ALPHABET[RUN_VALUES[pixels[i]] * 30 + (j - i - 1)])
        i = j
    return "".join(out)


def make_glyph(source, font, images):
    fid, _, scale, (lh, _, spacing, tm, cap), diag, kind, width = font[:7]
    baseline = tm + cap
    g = resample(source, scale) if scale != 1 else source
    rows = g.rows
    if rows:
        # A sign that would reach above the line moves down into it.
        top = max(0, baseline - g.ascent)
        if top + len(rows) > lh + 2:
            raise SystemExit(f"font {fid}: a glyph reaches {top + len(rows)} rows below the line top")
        if kind == "fixed":
            # Centred in the fixed width; the few wider glyphs lose their
            # outer columns.
            ink = len(rows[0])
            if ink > width:
                cut = (ink - width) // 2
                rows = [r[cut:cut + width] for r in rows]
            else:
                left = (width - ink) // 2
                rows = [[0] * left + r + [0] * (width - ink - left) for r in rows]
        glyph_width, height = len(rows[0]), len(rows)
    else:
        top, height = 0, 0
        glyph_width = width if width is not None else max(1, g.advance - spacing)
    image = images.add(with_halo(rows, glyph_width, height)) if height else None
    fields, diagonal_image = (0, 0, 0, 0, 0), None
    if diag:
        turned, x_offset, y_offset = diagonal(rows, top, baseline)
        advance = glyph_width
        if turned:
            dw, dh = len(turned[0]), len(turned)
            diagonal_image = images.add(with_halo(turned, dw, dh))
            fields = (dw, dh, x_offset, y_offset, advance)
        else:
            fields = (0, 0, 0, 0, advance)
    return Glyph(glyph_width, height, top, image, fields, diagonal_image)


def build_font(font, images, sources):
    fid, path = font[0], font[1]
    sets, aliases, counts = font[7], font[8], font[9]
    if path not in sources:
        sources[path] = read_pcf(path)
    by_code = sources[path]
    cap = font[3][4]
    if font[5] == "text" and by_code[ord("H")].rows and font[2] == 1 and len(by_code[ord("H")].rows) != cap:
        raise SystemExit(f"font {fid}: source capitals are not {cap} rows high")
    result = []
    for s in range(3):
        missing = Glyph(MISSING_WIDTH.get(fid, -1), 0, 0, None, (0, 0, 0, 0, 0), None)
        glyphs = [missing]
        mapping = {}
        for code, uni in sets[s]:
            if uni not in by_code:
                raise SystemExit(f"font {fid}: the source lacks U+{uni:04X}")
            mapping[code] = len(glyphs)
            glyphs.append(make_glyph(by_code[uni], font, images))
        for code, target in (aliases[s] if aliases else []):
            mapping[code] = mapping[target]
        if len(glyphs) != counts[s]:
            raise SystemExit(f"font {fid} set {s}: {len(glyphs)} glyphs, not {counts[s]}")
        result.append((glyphs, mapping))
    return result


# ---------------------------------------------------------------- writing


def runs(mapping):
    """The map as runs {first code, count, first glyph} of consecutive codes
    with consecutive glyphs."""
    out = []
    for code in sorted(mapping):
        glyph = mapping[code]
        if out and out[-1][0] + out[-1][1] == code and out[-1][2] + out[-1][1] == glyph:
            out[-1][1] += 1
        else:
            out.append([code, 1, glyph])
    return out


def write(path):
    images = Images()
    sources = {}
    fonts = [(font, build_font(font, images, sources)) for font in FONTS]
    out = []
    w = out.append
    w("// The glyph tables of the built-in fonts. Generated by tools/fontgen/fontgen.py")
    w("// from bitmap fonts of Debian's X11 font packages (see the generator for them");
    w("// and their licences); do not edit. To regenerate:")
    w("//     python3 tools/fontgen/fontgen.py control/graphics/font_data.cpp")
    w("// clang-format off")
    w('#include "control/graphics/font_data.h"')
    w("")
    w("namespace qp::font_data {")
    w("namespace {")
    w("")
    for font, sets in fonts:
        fid = font[0]
        for s, (glyphs, mapping) in enumerate(sets):
            w(f"constexpr GlyphSource kFont{fid}Set{s}[] = {{")
            for g in glyphs:
                dw, dh, dx, dy, da = g.diagonal
                image = "kNoImage" if g.image is None else g.image
                dimage = "kNoImage" if g.diagonal_image is None else g.diagonal_image
                w(f"    {{{g.width}, {g.height}, {g.top}, {dw}, {dh}, {dx}, {dy}, {da}, {image}, {dimage}}},")
            w("};")
            w(f"constexpr MapRun kFont{fid}Map{s}[] = {{")
            for code, count, glyph in runs(mapping):
                w(f"    {{{code}, {count}, {glyph}}},")
            if not mapping:
                w("    {0, 0, 0},")
            w("};")
        w("")
    w("}  // namespace")
    w("")
    w("const char* const kImages[] = {")
    for text in images.encoded:
        pieces = [text[i:i + 96] for i in range(0, len(text), 96)]
        w("    " + "\n    ".join(f'"{p}"' for p in pieces) + ",")
    w("};")
    w(f"const uint32_t kImageCount = {len(images.encoded)};")
    w("")
    w(f"const std::array<FontSource, {len(fonts)}> kFonts = {{{{")
    for font, sets in fonts:
        fid = font[0]
        header = list(font[3]) + [HALO] + list(font[4] or (0, 0, 0, 0))
        w(f"    {{{fid}, {{{', '.join(map(str, header))}}},")
        w("     {{" + ", ".join(
            f"{{kFont{fid}Set{s}, {len(sets[s][0])}, kFont{fid}Map{s}, {len(runs(sets[s][1]))}}}"
            for s in range(3)) + "}}},")
    w("}};")
    w("")
    w("}  // namespace qp::font_data")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: fontgen.py OUTPUT.cpp")
    write(sys.argv[1])
