"""Fixtures of the list tests: a bulleted list at two levels drawn by
reportlab (lists.pdf) and, when soffice is given and runs, the same list
written as a LibreOffice document and converted (lists_lo.pdf).
Usage: list_fixtures.py <dir> [soffice]; prints "made <file>" per file."""
import os
import subprocess
import sys

from reportlab.pdfgen import canvas

ITEMS = [(1, "Apples are red"), (1, "Bananas are yellow"), (2, "Cavendish bananas"),
         (2, "Plantain bananas"), (1, "Cherries are small")]


def reportlab_list(out):
    c = canvas.Canvas(out, pagesize=(400, 300))
    c.setFont("Helvetica", 12)
    y = 250
    for level, text in ITEMS:
        x = 60 + 18 * (level - 1)
        c.drawString(x, y, "\u2022")
        c.drawString(x + 18, y, text)
        y -= 16
    c.showPage()
    c.save()
    print("made", out)


FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
</office:font-face-decls>
<office:styles>
 <style:style style:name="Standard" style:family="paragraph">
  <style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <text:list-style style:name="L1">
  <text:list-level-style-bullet text:level="1" text:bullet-char="\u2022">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
    <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.5in"
     fo:text-indent="-0.25in" fo:margin-left="0.5in"/>
   </style:list-level-properties>
  </text:list-level-style-bullet>
  <text:list-level-style-bullet text:level="2" text:bullet-char="\u2022">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
    <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.75in"
     fo:text-indent="-0.25in" fo:margin-left="0.75in"/>
   </style:list-level-properties>
  </text:list-level-style-bullet>
 </text:list-style>
</office:automatic-styles>
<office:body><office:text>
<text:list text:style-name="L1">
%s
</text:list>
</office:text></office:body></office:document>
"""


def libreoffice_list(folder, soffice):
    items = []
    i = 0
    while i < len(ITEMS):
        level, text = ITEMS[i]
        inner = ""
        while i + 1 < len(ITEMS) and ITEMS[i + 1][0] == 2:
            inner += "<text:list-item><text:p text:style-name=\"Standard\">%s</text:p></text:list-item>" % ITEMS[i + 1][1]
            i += 1
        if inner:
            inner = "<text:list>%s</text:list>" % inner
        items.append("<text:list-item><text:p text:style-name=\"Standard\">%s</text:p>%s</text:list-item>"
                     % (text, inner))
        i += 1
    source = os.path.join(folder, "lists_lo.fodt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(FODT % "\n".join(items))
    profile = "file://" + os.path.join(folder, "lo-profile")
    subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                    "--outdir", folder, source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=180, check=False)
    out = os.path.join(folder, "lists_lo.pdf")
    if os.path.exists(out):
        print("made", out)


def main():
    reportlab_list(os.path.join(sys.argv[1], "lists.pdf"))
    if len(sys.argv) > 2:
        libreoffice_list(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
