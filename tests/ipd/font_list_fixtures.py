"""Font files for the installed-font-list tests, made with fontTools from the
DejaVu fonts: font_list_fixtures.py <out-folder>

  pair.ttc      a collection of DejaVu Sans and DejaVu Sans Bold
  symbol.ttf    DejaVu Sans with one Microsoft Symbol (3,0) cmap subtable
  nameless.ttf  DejaVu Sans without usable name records
"""
import sys

from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
out = sys.argv[1]

regular = TTFont(DEJAVU + "DejaVuSans.ttf")
bold = TTFont(DEJAVU + "DejaVuSans-Bold.ttf")
collection = TTCollection()
collection.fonts = [regular, bold]
collection.save(out + "/pair.ttc")

symbol = TTFont(DEJAVU + "DejaVuSans.ttf")
best = symbol.getBestCmap()
table = cmap_format_4(4)
table.platformID, table.platEncID, table.language = 3, 0, 0
table.cmap = {0xF000 + code: best[code] for code in range(0x20, 0x7F) if code in best}
symbol["cmap"].tables = [table]
symbol["name"].setName("Quarn Test Symbol", 4, 3, 1, 0x409)
symbol["name"].setName("Quarn Test Symbol", 1, 3, 1, 0x409)
symbol.save(out + "/symbol.ttf")

nameless = TTFont(DEJAVU + "DejaVuSans.ttf")
nameless["name"].names = [n for n in nameless["name"].names if n.nameID not in (1, 4, 16)]
nameless.save(out + "/nameless.ttf")
