#!/usr/bin/python3
"""Writes the program's own tool-bar and menu icons into this folder as SVG
files (24 x 24, line drawings in one style): the tools and commands that a
freedesktop icon theme has no name for (the page tools, the drawing and
comment tools, form fields, page operations, alignment, translation, the
arrow heads), and the program's own icon (quarn.svg). Each drawing is the
body below; the shared frame gives every file the same stroke, caps and
colours. Run it again after changing a drawing; the SVG files are kept in
the repository and installed with the program's data."""
import os

INK = "#2e3436"      # outlines
PAPER = "#ffffff"    # page faces
ACCENT = "#3465a4"   # the part that names the command
RED = "#cc0000"      # deleting
NOTE = "#fce94f"     # comments
NOTE_EDGE = "#c4a000"
GREEN = "#4e9a06"    # adding
BLACK = "#000000"    # redaction bars

HEAD = ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
        '<g fill="none" stroke="%s" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">\n' % INK)
TAIL = '</g>\n</svg>\n'


def page(x=5, y=2.5, w=14, h=19, fold=4):
    """A page with a folded corner (top right)."""
    return ('<path d="M%g %gh%gl%g %gv%gh-%gz" fill="%s"/>'
            '<path d="M%g %gv%gh%g"/>' % (
                x, y, w - fold, fold, fold, h - fold, w, PAPER,
                x + w - fold, y, fold, fold))


def lines(x, y, w, count, step=3, colour=INK):
    return "".join('<path d="M%g %gh%g" stroke="%s"/>' % (x, y + i * step, w, colour) for i in range(count))


def arrow(x1, y1, x2, y2, colour=ACCENT, head=2.5):
    """A straight arrow from (x1, y1) to (x2, y2) with an open head."""
    import math
    a = math.atan2(y2 - y1, x2 - x1)
    hx1 = x2 - head * math.cos(a - math.pi / 4) * 1.2
    hy1 = y2 - head * math.sin(a - math.pi / 4) * 1.2
    hx2 = x2 - head * math.cos(a + math.pi / 4) * 1.2
    hy2 = y2 - head * math.sin(a + math.pi / 4) * 1.2
    return ('<path d="M%.2f %.2fL%.2f %.2f" stroke="%s"/>'
            '<path d="M%.2f %.2fL%.2f %.2fL%.2f %.2f" stroke="%s"/>' % (
                x1, y1, x2, y2, colour, hx1, hy1, x2, y2, hx2, hy2, colour))


def magnifier(cx=10, cy=10, r=6, colour=INK):
    return ('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
            '<path d="M%g %gL21 21" stroke-width="2.5" stroke="%s"/>' % (
                cx, cy, r, PAPER, cx + r * 0.7, cy + r * 0.7, colour))


ICONS = {}

# ---- view -----------------------------------------------------------------
ICONS["zoom-fit-width"] = (
    page(4.5, 2.5, 15, 19, 0)
    + arrow(12, 12, 6.5, 12, head=2) + arrow(12, 12, 17.5, 12, head=2))
ICONS["fit-visible"] = (
    page(4.5, 2.5, 15, 19, 0)
    + '<rect x="7.5" y="6.5" width="9" height="11" stroke="%s" stroke-dasharray="2 1.5"/>' % ACCENT)

# ---- text format ------------------------------------------------------------
# Letters drawn as strokes (no fonts are involved).
ICONS["format-text-superscript"] = (
    '<path d="M3 9l9 11M12 9l-9 11" stroke-width="2"/>'
    '<path d="M15 5.5c0-1.6 1.2-2.5 2.5-2.5s2.5.9 2.5 2.3c0 2.2-5 3.2-5 5.7h5" stroke="%s"/>' % ACCENT)
ICONS["format-text-subscript"] = (
    '<path d="M3 4l9 11M12 4l-9 11" stroke-width="2"/>'
    '<path d="M15 15.5c0-1.6 1.2-2.5 2.5-2.5s2.5.9 2.5 2.3c0 2.2-5 3.2-5 5.7h5" stroke="%s"/>' % ACCENT)
ICONS["font-size"] = (
    '<path d="M2.5 20l5-14 5 14M4.5 15h6" stroke-width="1.8"/>'
    '<path d="M13.5 20l3.5-9 3.5 9M14.8 17h4.4" stroke="%s"/>' % ACCENT)
ICONS["list-bulleted"] = (
    "".join('<circle cx="5" cy="%g" r="1.6" fill="%s" stroke="none"/>' % (y, ACCENT) for y in (6, 12, 18))
    + lines(9.5, 6, 11, 3, 6))
ICONS["list-numbered"] = (
    '<path d="M4 4.5l1.5-1v5" stroke="%s" stroke-width="1.2"/>'
    '<path d="M3.5 11.5c0-.8.7-1.3 1.4-1.3s1.4.5 1.4 1.2c0 1.2-2.8 1.7-2.8 3.1h2.9" stroke="%s" stroke-width="1.2"/>'
    '<path d="M3.6 17.2h2.7l-1.5 1.7c.9 0 1.6.5 1.6 1.3s-.7 1.3-1.5 1.3c-.6 0-1.1-.3-1.3-.7" stroke="%s" stroke-width="1.2"/>'
    % (ACCENT, ACCENT, ACCENT)
    + lines(9.5, 6, 11, 3, 6))
ICONS["line-spacing"] = (
    lines(10, 5, 11, 3, 7)
    + arrow(5, 12, 5, 3.5, head=2) + arrow(5, 12, 5, 20.5, head=2))
ICONS["font"] = (
    '<path d="M4 20l6.5-16 6.5 16M6.5 14h8" stroke-width="1.8"/>'
    '<path d="M17 20h4" stroke="%s"/>' % ACCENT)

# ---- tools ------------------------------------------------------------------
ICONS["tool-hand"] = (
    '<path d="M8 12V5.5a1.5 1.5 0 0 1 3 0V11M11 10.5V4a1.5 1.5 0 0 1 3 0v6.5M14 10.5V5.5a1.5 1.5 0 0 1 3 0v6'
    'M17 12V8.5a1.5 1.5 0 0 1 3 0V15c0 4-2.5 6.5-6.5 6.5h-1c-2.5 0-3.8-1-5.2-2.8L4 14.5'
    'a1.6 1.6 0 0 1 2.4-2L8 14" fill="%s"/>' % PAPER)
ICONS["tool-zoom"] = (
    magnifier()
    + '<rect x="7" y="7" width="6" height="6" stroke="%s" stroke-dasharray="1.5 1.2" stroke-width="1.2"/>' % ACCENT)
ICONS["tool-object"] = (
    '<path d="M6 3v16l4-4 3 6.5 2.6-1.2-3-6.4h5.4z" fill="%s"/>' % PAPER)
ICONS["tool-text"] = (
    '<path d="M4 5V3.5h11V5M9.5 3.5V16M7.5 16h4" stroke-width="1.8"/>'
    '<path d="M16 9h3M16 21h3M17.5 9v12" stroke="%s"/>' % ACCENT)
ICONS["tool-text-plus"] = (
    '<path d="M3 5V3.5h11V5M8.5 3.5V17M6.5 17h4" stroke-width="1.8"/>'
    '<path d="M17.5 12v8M13.5 16h8" stroke="%s" stroke-width="2"/>' % GREEN)
ICONS["tool-typewriter"] = (
    '<path d="M7 10V3.5h10V10" fill="%s"/>' % PAPER
    + lines(9, 6, 6, 2, 2.5, ACCENT)
    + '<rect x="2.5" y="10" width="19" height="10" rx="2" fill="%s"/>' % PAPER
    + "".join('<circle cx="%g" cy="%g" r="0.8" fill="%s" stroke="none"/>' % (x, y, INK)
              for y in (13, 16) for x in (6, 9, 12, 15, 18))
    + '<path d="M8 18.3h8"/>')
ICONS["tool-crop"] = (
    '<path d="M6 2.5V18h15.5"/>'
    '<path d="M2.5 6H18v15.5"/>'
    '<rect x="6" y="6" width="12" height="12" fill="%s" fill-opacity="0.25" stroke="none"/>' % ACCENT)
ICONS["tool-hyperlink"] = (
    '<path d="M10 14a4 4 0 0 0 5.7 0l3.5-3.5a4 4 0 0 0-5.7-5.7L12 6.3" stroke="%s" stroke-width="1.8"/>'
    '<path d="M14 10a4 4 0 0 0-5.7 0l-3.5 3.5a4 4 0 0 0 5.7 5.7l1.5-1.5" stroke="%s" stroke-width="1.8"/>'
    % (ACCENT, ACCENT))
ICONS["tool-sticky-note"] = (
    '<path d="M3.5 3.5h17v12l-5 5h-12z" fill="%s" stroke="%s"/>' % (NOTE, NOTE_EDGE)
    + '<path d="M20.5 15.5h-5v5" stroke="%s"/>' % NOTE_EDGE
    + lines(7, 8, 10, 3, 3))
ICONS["tool-stamp"] = (
    '<circle cx="12" cy="5" r="2.8" fill="%s"/>' % PAPER
    + '<path d="M10.5 7.5v4M13.5 7.5v4"/>'
    + '<path d="M4.5 11.5h15v4h-15z" fill="%s" stroke="%s"/>' % (ACCENT, ACCENT)
    + '<path d="M4 20h16" stroke="%s" stroke-width="2"/>' % RED)
ICONS["fill-line-colour"] = (
    '<rect x="3" y="3" width="12" height="12" fill="%s" stroke="none"/>' % ACCENT
    + '<rect x="9" y="9" width="12" height="12" stroke="%s" stroke-width="2.5"/>' % RED)
ICONS["line-width"] = (
    '<path d="M3 5h18" stroke-width="1"/>'
    '<path d="M3 11h18" stroke-width="2"/>'
    '<path d="M3 18h18" stroke-width="3.5"/>')
ICONS["customise"] = (
    '<rect x="2.5" y="5.5" width="5" height="5" rx="1"/>'
    '<rect x="9.5" y="5.5" width="5" height="5" rx="1"/>'
    '<rect x="16.5" y="5.5" width="5" height="5" rx="1" stroke-dasharray="1.5 1.2"/>'
    '<path d="M8 15l4 4 4-4" stroke="%s" stroke-width="1.8"/>' % ACCENT)

# ---- redaction --------------------------------------------------------------
ICONS["redact-find"] = (
    '<rect x="2.5" y="4" width="13" height="4" fill="%s" stroke="none"/>' % BLACK
    + lines(2.5, 12, 8, 1)
    + magnifier(14, 14, 4.5))
ICONS["redact-image"] = (
    '<rect x="2.5" y="4.5" width="19" height="15" rx="1" fill="%s"/>' % PAPER
    + '<path d="M2.5 16l5-5 4 4 3-3 7 7" stroke="%s"/>' % ACCENT
    + '<rect x="4" y="7" width="16" height="4" fill="%s" stroke="none"/>' % BLACK)

# ---- drawing ----------------------------------------------------------------
ICONS["draw-pencil"] = (
    '<path d="M4 20l1-4.5L16 4.5l3.5 3.5-11 11z" fill="%s"/>' % PAPER
    + '<path d="M14 7l3.5 3.5M5 15.5l3.5 3.5" stroke="%s"/>' % ACCENT)
ICONS["draw-rectangle"] = '<rect x="3.5" y="5.5" width="17" height="13" fill="%s"/>' % PAPER
ICONS["draw-line"] = '<path d="M4 20L20 4" stroke-width="2"/>'
ICONS["draw-ellipse"] = '<ellipse cx="12" cy="12" rx="9" ry="6.5" fill="%s"/>' % PAPER
ICONS["draw-pen"] = (
    '<path d="M3.5 19C6 8 12 6 20.5 5.5"/>'
    '<rect x="2" y="17.5" width="3" height="3" fill="%s" stroke="%s" stroke-width="1"/>' % (PAPER, ACCENT)
    + '<rect x="19" y="4" width="3" height="3" fill="%s" stroke="%s" stroke-width="1"/>' % (PAPER, ACCENT)
    + '<path d="M20.5 5.5L14 2.5M3.5 19l5 3" stroke="%s" stroke-width="1"/>' % ACCENT)

# ---- comments ---------------------------------------------------------------
def note_corner():
    return ('<path d="M15 15.5h6.5v6h-2.5l-2 1.5v-1.5h-2z" fill="%s" stroke="%s" stroke-width="1.2"/>'
            % (NOTE, NOTE_EDGE))


ICONS["note-rectangle"] = (
    '<rect x="2.5" y="3.5" width="15" height="11" stroke="%s" stroke-width="1.8"/>' % NOTE_EDGE + note_corner())
ICONS["note-circle"] = (
    '<ellipse cx="10" cy="9" rx="7.5" ry="6" stroke="%s" stroke-width="1.8"/>' % NOTE_EDGE + note_corner())
ICONS["note-polygon"] = (
    '<path d="M3 13l2-9 8-1.5 5 6-5 6z" stroke="%s" stroke-width="1.8"/>' % NOTE_EDGE + note_corner())
ICONS["note-scribble"] = (
    '<path d="M2.5 10c2-5 4-6 5-3s-1 7 1.5 7 3-9 5.5-9 0 8 3 8" stroke="%s" stroke-width="1.8"/>'
    % NOTE_EDGE + note_corner())
ICONS["note-line"] = (
    '<path d="M3 14L17 3" stroke="%s" stroke-width="1.8"/>' % NOTE_EDGE + note_corner())
ICONS["highlight"] = (
    '<rect x="2" y="16" width="20" height="5" fill="%s" stroke="none"/>' % NOTE
    + '<path d="M8 15l-1.5 3h4L12 16.5zM8 15L16.5 3.5l4 3L12 16.5z" fill="%s"/>' % PAPER
    + '<path d="M6.5 18l-1 1.5h3.5" stroke="%s"/>' % NOTE_EDGE)

# ---- form fields ------------------------------------------------------------
ICONS["form-text-field"] = (
    '<rect x="2.5" y="7" width="19" height="10" rx="1" fill="%s"/>' % PAPER
    + lines(5, 12, 7, 1, colour=ACCENT) + '<path d="M15 9.5v5"/>')
ICONS["form-button"] = (
    '<rect x="2.5" y="7" width="19" height="10" rx="3" fill="%s"/>' % PAPER
    + '<path d="M7 12h10" stroke="%s" stroke-width="2"/>' % ACCENT)
ICONS["form-check-box"] = (
    '<rect x="4" y="4" width="16" height="16" rx="1.5" fill="%s"/>' % PAPER
    + '<path d="M7.5 12l3 3 6-7" stroke="%s" stroke-width="2"/>' % ACCENT)
ICONS["form-combo-box"] = (
    '<rect x="2.5" y="7" width="19" height="10" rx="1" fill="%s"/>' % PAPER
    + '<path d="M15.5 7v10"/>' + lines(5, 12, 7, 1, colour=ACCENT)
    + '<path d="M17 11l1.5 2 1.5-2" stroke="%s"/>' % ACCENT)
ICONS["form-radio"] = (
    '<circle cx="12" cy="12" r="8" fill="%s"/>' % PAPER
    + '<circle cx="12" cy="12" r="3.5" fill="%s" stroke="none"/>' % ACCENT)
ICONS["form-list-box"] = (
    '<rect x="3" y="3" width="18" height="18" rx="1" fill="%s"/>' % PAPER
    + '<path d="M16 3v18"/>'
    + '<rect x="3.5" y="9" width="12" height="4" fill="%s" fill-opacity="0.35" stroke="none"/>' % ACCENT
    + lines(5.5, 7, 8, 3, 4)
    + '<path d="M17.3 6.5l1.2-1.5 1.2 1.5M17.3 17.5l1.2 1.5 1.2-1.5" stroke-width="1"/>')
ICONS["form-export"] = (
    page(3, 2.5, 12, 17, 3)
    + '<rect x="5.5" y="8" width="7" height="3" stroke-width="1"/><rect x="5.5" y="13" width="7" height="3" stroke-width="1"/>'
    + arrow(12, 18.5, 21.5, 18.5))
ICONS["form-import"] = (
    page(9, 2.5, 12, 17, 3)
    + '<rect x="11.5" y="8" width="7" height="3" stroke-width="1"/><rect x="11.5" y="13" width="7" height="3" stroke-width="1"/>'
    + arrow(2.5, 18.5, 12, 18.5))

# ---- pages ------------------------------------------------------------------
ICONS["page-insert"] = (
    page(3, 2.5, 13, 18, 4)
    + '<circle cx="17" cy="17" r="5" fill="%s" stroke="%s"/>' % (PAPER, GREEN)
    + '<path d="M14.5 17h5M17 14.5v5" stroke="%s" stroke-width="1.6"/>' % GREEN)
ICONS["page-insert-document"] = (
    page(10, 2.5, 11.5, 15, 3) + page(2.5, 6.5, 11.5, 15, 3)
    + arrow(16, 21, 16, 12, colour=GREEN, head=2))
ICONS["page-replace"] = (
    page(5, 2.5, 14, 19, 4)
    + '<path d="M8.5 11a3.8 3.8 0 0 1 6.8-1.5" stroke="%s"/>' % ACCENT
    + '<path d="M15.5 7v2.7h-2.7" stroke="%s"/>' % ACCENT
    + '<path d="M15.5 14a3.8 3.8 0 0 1-6.8 1.5" stroke="%s"/>' % ACCENT
    + '<path d="M8.5 18v-2.7h2.7" stroke="%s"/>' % ACCENT)
ICONS["page-delete"] = (
    page(3, 2.5, 13, 18, 4)
    + '<path d="M13.5 13.5l7 7M20.5 13.5l-7 7" stroke="%s" stroke-width="2.2"/>' % RED)
ICONS["page-extract"] = (
    page(2.5, 2.5, 13, 18, 4) + lines(5, 9, 8, 3)
    + arrow(11, 16, 21.5, 16))
ICONS["page-rotate"] = (
    page(3, 6.5, 11, 15, 3)
    + '<path d="M12 3.5a8.5 8.5 0 0 1 8.5 8.5" stroke="%s" stroke-width="1.8"/>' % ACCENT
    + '<path d="M18 10l2.5 2.5L23 10" stroke="%s" stroke-width="1.8"/>' % ACCENT)
ICONS["page-resize"] = (
    page(2.5, 8.5, 10, 13, 3)
    + '<path d="M11 2.5h10.5V13" stroke="%s" stroke-dasharray="2 1.5"/>' % ACCENT
    + arrow(10, 14, 19.5, 4.5, head=2.2))
ICONS["page-reorder"] = (
    page(8, 2, 10, 9, 2.5) + page(8, 13, 10, 9, 2.5)
    + arrow(4, 10, 4, 2.5, head=2) + arrow(4, 14, 4, 21.5, head=2))

# ---- translation ------------------------------------------------------------
def speech_a(x, y):
    return ('<path d="M%g %gh11v8h-6l-3 3v-3h-2z" fill="%s"/>'
            '<path d="M%g %gl2-5 2 5M%g %gh2.6" stroke="%s" stroke-width="1.3"/>' % (
                x, y, PAPER, x + 3.5, y + 6.5, x + 4.2, y + 5, ACCENT))


ICONS["translate-export"] = speech_a(2.5, 2.5) + arrow(11, 18.5, 21.5, 18.5)
ICONS["translate-import"] = speech_a(10.5, 2.5) + arrow(2.5, 18.5, 13, 18.5)


def angle_page(x, y):
    return (page(x, y, 11.5, 15, 3)
            + '<path d="M%g %gl-2 2 2 2M%g %gl2 2-2 2" stroke="%s" stroke-width="1.3"/>' % (
                x + 4.5, y + 6, x + 7, y + 6, ACCENT))


ICONS["xliff-export"] = angle_page(2.5, 2.5) + arrow(11, 19.5, 21.5, 19.5)
ICONS["xliff-import"] = angle_page(10, 2.5) + arrow(2.5, 19.5, 13, 19.5)
ICONS["download-pdf"] = (
    '<path d="M3.5 15v5.5h17V15"/>'
    + arrow(12, 2.5, 12, 16, head=3))

# ---- alignment --------------------------------------------------------------
def align(vertical_line, boxes):
    out = '<path d="%s" stroke="%s" stroke-width="1.6"/>' % (vertical_line, ACCENT)
    for (x, y, w, h) in boxes:
        out += '<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (x, y, w, h, PAPER)
    return out


ICONS["align-top"] = align("M2.5 3h19", [(4.5, 5.5, 6, 14), (13.5, 5.5, 6, 8)])
ICONS["align-middle"] = align("M2.5 12h19", [(4.5, 4.5, 6, 15), (13.5, 8.5, 6, 7)])
ICONS["align-bottom"] = align("M2.5 21h19", [(4.5, 4.5, 6, 14), (13.5, 10.5, 6, 8)])
ICONS["align-left"] = align("M3 2.5v19", [(5.5, 4.5, 14, 6), (5.5, 13.5, 8, 6)])
ICONS["align-center"] = align("M12 2.5v19", [(4.5, 4.5, 15, 6), (8.5, 13.5, 7, 6)])
ICONS["align-right"] = align("M21 2.5v19", [(4.5, 4.5, 14, 6), (10.5, 13.5, 8, 6)])

# ---- arrow heads --------------------------------------------------------------
# The end of a line at x = 20 (end arrows); start arrows are the mirror.
HEADS = {
    "none": '',
    "open-arrow": '<path d="M14 6.5L20.5 12 14 17.5" stroke-width="1.8"/>',
    "closed-arrow": '<path d="M13 6.5L20.5 12 13 17.5z" fill="%s"/>' % PAPER,
    "filled-arrow": '<path d="M13 6.5L20.5 12 13 17.5z" fill="%s"/>' % INK,
    "circle": '<circle cx="17" cy="12" r="4" fill="%s"/>' % PAPER,
    "filled-circle": '<circle cx="17" cy="12" r="4" fill="%s"/>' % INK,
    "square": '<rect x="13" y="8" width="8" height="8" fill="%s"/>' % PAPER,
    "filled-square": '<rect x="13" y="8" width="8" height="8" fill="%s"/>' % INK,
    "diamond": '<path d="M17 7l5 5-5 5-5-5z" fill="%s"/>' % PAPER,
    "filled-diamond": '<path d="M17 7l5 5-5 5-5-5z" fill="%s"/>' % INK,
    "bar": '<path d="M20.5 6v12" stroke-width="2"/>',
}
for name, head in HEADS.items():
    line = '<path d="M2.5 12H%g" stroke-width="1.8"/>' % (20.5 if name in ("none", "open-arrow", "bar") else 13)
    body = line + head
    ICONS["arrow-end-" + name] = body
    ICONS["arrow-start-" + name] = '<g transform="matrix(-1 0 0 1 24 0)">%s</g>' % body

# ---- the program ------------------------------------------------------------
ICONS["quarn"] = (
    '<path d="M4 1.5h11l5 5v16H4z" fill="%s"/>' % PAPER
    + '<path d="M15 1.5v5h5"/>'
    + lines(7, 9, 10, 3, 3, "#888a85")
    + '<path d="M10 20.5l1-3.5 8.5-8.5 2.5 2.5-8.5 8.5z" fill="%s" stroke="%s"/>' % (ACCENT, "#204a87"))


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, body in sorted(ICONS.items()):
        with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8") as out:
            out.write(HEAD + body + "\n" + TAIL)
    print("%d icons written" % len(ICONS))


if __name__ == "__main__":
    main()
