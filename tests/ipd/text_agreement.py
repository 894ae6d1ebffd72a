# Word agreement of `quarntool text F` with `pdftotext -raw` on F without its
# annotations: prints "agreement=<a> held=<0|1> p=<|P|> q=<|Q|> tool=<exit>
# oracle=<exit>". Words are NFKC text without bidi controls split on white
# space; agreement = |P & Q| / max(|P|, |Q|) over multisets. A file is held
# when |P| >= 20 and pdffonts lists no embedded font without ToUnicode whose
# encoding is Builtin or whose type is CID or Type 3 (their text needs the
# font program).
# usage: text_agreement.py <quarntool> <pdf> [<password>]
import collections
import os
import subprocess
import sys
import tempfile
import unicodedata

import pikepdf

BIDI = dict.fromkeys([0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069])


def words(text):
    return unicodedata.normalize("NFKC", text).translate(BIDI).split()


def held_fonts(path, password):
    cmd = ["pdffonts"] + (["-upw", password] if password else []) + [path]
    r = subprocess.run(cmd, capture_output=True, timeout=300)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    if len(lines) < 2:
        return True
    # Columns from the dashes under the header.
    dashes = lines[1]
    spans, start = [], None
    for i, c in enumerate(dashes + " "):
        if c == "-" and start is None:
            start = i
        elif c != "-" and start is not None:
            spans.append((start, i))
            start = None
    for line in lines[2:]:
        cols = [line[a:b if k + 1 < len(spans) else None].strip() for k, (a, b) in enumerate(spans)]
        if len(cols) < 7:
            continue
        name, ftype, enc, emb, sub, uni = cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]
        if emb == "yes" and uni == "no" and (enc == "Builtin" or ftype.startswith("CID") or ftype == "Type 3"):
            return False
    return True


def main():
    tool, path = sys.argv[1], sys.argv[2]
    password = sys.argv[3] if len(sys.argv) > 3 else ""
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "a.pdf")
        oracle_rc = 0
        try:
            with pikepdf.open(path, password=password) as pdf:
                for page in pdf.pages:
                    if "/Annots" in page.obj:
                        del page.obj["/Annots"]
                pdf.save(stripped)
            r = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", stripped, "-"], capture_output=True, timeout=600)
            oracle_rc = r.returncode
            p = words(r.stdout.decode("utf-8", "replace"))
        except Exception:
            oracle_rc = 99
            p = []
        cmd = [tool, "text", path] + (["--password", password] if password else [])
        r = subprocess.run(cmd, capture_output=True, timeout=600)
        tool_rc = r.returncode
        q = words(r.stdout.decode("utf-8", "replace"))
    cp, cq = collections.Counter(p), collections.Counter(q)
    common = sum((cp & cq).values())
    denominator = max(len(p), len(q))
    agreement = common / denominator if denominator else 1.0
    held = len(p) >= 20 and oracle_rc == 0 and held_fonts(path, password)
    print("agreement=%.4f held=%d p=%d q=%d tool=%d oracle=%d" % (agreement, held, len(p), len(q), tool_rc, oracle_rc))


main()
