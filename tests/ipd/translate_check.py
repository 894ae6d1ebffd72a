"""Checks a translation export of a saved document: the file parses as XML,
every P and LI id is a field id of the saved pages' FIDArray, and the words
of the segments are the words of the document's text.
Usage: translate_check.py <export.xml> <saved.pdf>; prints "ok" or the fault."""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pikepdf


def words(text):
    return sorted(w for w in re.split(r"\s+", text.replace("\u2022", " ")) if w)


def main(export, saved):
    if subprocess.run(["/usr/bin/xmllint", "--noout", export]).returncode != 0:
        return "xmllint refuses " + export
    root = ET.parse(export).getroot()
    fids = set()
    with pikepdf.open(saved) as pdf:
        for page in pdf.pages:
            for v in page.obj.get("/FIDArray", []):
                fids.add(int(v))
    segments = [e for e in root.iter() if e.tag in ("P", "LI")]
    if not segments:
        return "no segments"
    for e in segments:
        if int(e.get("id", "-1")) not in fids:
            return "id %s is no field of %s (%s)" % (e.get("id"), saved, sorted(fids))
    text = " ".join("".join(e.itertext()) for e in segments)
    shown = subprocess.run(["/usr/bin/pdftotext", saved, "-"], capture_output=True, text=True).stdout
    if words(text) != words(shown):
        return "segment words %s differ from the page words %s" % (words(text), words(shown))
    return "ok"


if __name__ == "__main__":
    print(main(sys.argv[1], sys.argv[2]))
