"""Writer pages in flat XML and their conversion to PDF by LibreOffice, shared
by the fixture generators of the page-analysis tests."""
import os
import shutil
import subprocess
import sys

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')

FONTS = """<style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" style:font-family-generic="roman"/>
<style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
<style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'" style:font-family-generic="swiss"/>"""


def fodt(body, styles="", default_text=None):
    """A Writer document in flat XML: Liberation Serif 12 unless the default
    text properties say otherwise, no automatic hyphenation, paragraphs
    without spacing unless their styles add it; a Letter page with margins of
    an inch."""
    text = default_text or ('style:font-name="Liberation Serif" fo:font-size="12pt" fo:hyphenate="false" '
                            'fo:language="en" fo:country="US"')
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
%s
</office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph">
<style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="0in"/>
<style:text-properties %s/>
</style:default-style>
</office:styles>
<office:automatic-styles>
%s
<style:page-layout style:name="Page">
<style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/>
</style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page"/></office:master-styles>
<office:body><office:text>
%s
</office:text></office:body>
</office:document>
""" % (NS, FONTS, text, styles, body)


def convert(folder, documents, who):
    """Writes each (name, flat XML) of documents as <name>.fodt in folder and
    has LibreOffice convert them all to <name>.pdf in one run, with a profile
    of its own in the folder; who names the generator in error messages."""
    sources = []
    for name, document in documents:
        path = os.path.join(folder, name + ".fodt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(document)
        sources.append(path)
    if not sources:
        return
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit(who + ": soffice is not installed")
    profile = os.path.join(folder, "lo-profile")
    subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                    "--convert-to", "pdf", "--outdir", folder] + sources,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    shutil.rmtree(profile, ignore_errors=True)
    for source in sources:
        if not os.path.exists(source[:-len(".fodt")] + ".pdf"):
            sys.exit(who + ": soffice wrote no " + os.path.basename(source)[:-5] + ".pdf")
