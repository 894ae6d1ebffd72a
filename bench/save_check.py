#!/usr/bin/python3
"""Corpus-wide check of `quarntool save` against the oracles.

For every corpus file that qpdf opens (files tagged `unsupported` left out):
  - the plain save: `qpdf --check` of the result passes and the page count is
    unchanged; for inputs that are clean (qpdf_check_rc 0), `pdftotext` output
    and page 1 at `pdftoppm -r 50` are identical to the input's;
  - `--encrypt aes-128 --user u --owner o --no-print`: qpdf reports AES-128 with
    printing refused, and `qpdf --password=u --check` passes;
  - encrypted inputs, `--encrypt none`: qpdf's check passes and every stream's
    raw bytes equal those qpdf reads from the input after removing its
    encryption (pikepdf; objects nothing refers to, such as the hint streams
    of linearized files, are not written and not compared).

A damaged input whose stream data cannot be decoded keeps that data as it is:
such a result "passes" when qpdf's check of it warns about nothing that qpdf's
check of qpdf's own rewrite of the input does not warn about as well.

Usage: bench/save_check.py [--only NAME-SUBSTRING] [--no-encrypt]
(QUARNTOOL overrides the tool's path, default build/tools/quarntool).
Prints one line per file and check that fails, then the counts.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.environ.get("QUARNTOOL", os.path.join(ROOT, "build/tools/quarntool"))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")


def run(args, timeout=300):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return -1, b"", b"timeout"


def warnings(path, password):
    """qpdf --check's warnings, file names and offsets taken out."""
    rc, out, err = run(["qpdf", "--password=" + password, "--check", path])
    text = (out + err).decode("utf-8", "replace")
    found = set()
    for line in text.splitlines():
        if line.startswith("qpdf: ") or ("WARNING" not in line and "error" not in line.lower()):
            continue
        # Only the message: level, file, object and offsets differ between
        # two writers of the same damage.
        line = line.replace(path, "FILE")
        line = re.sub(r"^(WARNING|ERROR): ", "", line.strip())
        line = re.sub(r"^FILE[^:]*: ", "", line)
        line = re.sub(r"^.*?-> [^:]*: ", "", line)
        line = re.sub(r"(object|page object) \d+ \d+", "object N", line)
        line = re.sub(r"offset \d+", "offset N", line)
        found.add(line.strip())
    return rc, found


def npages(path, password):
    rc, out, _ = run(["qpdf", "--password=" + password, "--show-npages", path])
    if rc not in (0, 3):
        return None
    try:
        return int(out.split()[0])
    except (ValueError, IndexError):
        return None


def check_passes(out, password, qpdf_rewrite_warnings):
    rc, found = warnings(out, password)
    if rc == 0:
        return True, ""
    extra = found - qpdf_rewrite_warnings()
    if rc in (2, 3) and not extra:
        return True, ""
    return False, "qpdf --check rc %d: %s" % (rc, "; ".join(sorted(extra))[:300])


def text_of(path, password):
    args = ["pdftotext", "-q"]
    if password:
        args += ["-upw", password]
    return run(args + [path, "-"])[1]


def page1(path, password, work, stem):
    args = ["pdftoppm", "-q", "-r", "50", "-f", "1", "-l", "1", "-singlefile"]
    if password:
        args += ["-upw", password]
    prefix = os.path.join(work, stem)
    run(args + [path, prefix])
    try:
        with open(prefix + ".ppm", "rb") as f:
            return f.read()
    except OSError:
        return None


def stream_bytes(path, password):
    import pikepdf

    result = {}
    with pikepdf.open(path, password=password) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Stream) and obj.objgen[0] > 0:
                if obj.get("/Type") in ("/XRef", "/ObjStm"):
                    continue
                try:
                    result[obj.objgen] = bytes(obj.read_raw_bytes())
                except Exception:  # noqa: BLE001 - an unreadable stream is left out
                    pass
    return result


def main():
    only = None
    encrypt_checks = "--no-encrypt" not in sys.argv
    if "--only" in sys.argv:
        only = sys.argv[sys.argv.index("--only") + 1]
    manifest = os.path.join(CORPUS, "MANIFEST.tsv")
    rows = []
    with open(manifest, encoding="utf-8") as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            while len(cols) < 6:
                cols.append("")
            rows.append(cols)
    counts = {}
    failures = []

    def count(what):
        counts[what] = counts.get(what, 0) + 1

    work = tempfile.mkdtemp()
    for name, _source, _size, check_rc, tags, passwords in rows:
        if only and only not in name:
            continue
        if "unsupported" in tags or "unsupported" in passwords:
            count("left out (unsupported)")
            continue
        user = re.search(r"user=(\S*)", passwords)
        user = user.group(1) if user else ""
        src = os.path.join(CORPUS, "pdf", name)
        pages = npages(src, user)
        if pages is None:
            count("left out (qpdf cannot open)")
            continue
        cache = {}

        def rewrite_warnings():
            if "w" not in cache:
                q = os.path.join(work, "qpdf.pdf")
                run(["qpdf", "--password=" + user, src, q])
                cache["w"] = warnings(q, user)[1]
            return cache["w"]

        out = os.path.join(work, "out.pdf")
        if os.path.exists(out):
            os.unlink(out)
        args = [TOOL, "save", src, out] + (["--password", user] if user else [])
        rc, _, err = run(args)
        if rc != 0:
            message = err.decode("utf-8", "replace").strip().replace("\n", " ")
            failures.append((name, "save", message[:200]))
            count("save failed")
            continue
        ok, why = check_passes(out, user, rewrite_warnings)
        if not ok:
            failures.append((name, "check", why))
        elif npages(out, user) != pages:
            ok = False
            failures.append((name, "pages", "%s != %d" % (npages(out, user), pages)))
        if ok and check_rc == "0":
            if text_of(src, user) != text_of(out, user):
                ok = False
                failures.append((name, "text", "pdftotext differs"))
            elif page1(src, user, work, "a") != page1(out, user, work, "b"):
                ok = False
                failures.append((name, "render", "page 1 differs at 50 dpi"))
        count("plain save passed" if ok else "plain save failed")

        if not encrypt_checks:
            continue
        aes = os.path.join(work, "aes.pdf")
        rc, _, err = run([TOOL, "save", src, aes, "--encrypt", "aes-128", "--user", "u", "--owner", "o",
                          "--no-print"] + (["--password", user] if user else []))
        ok = rc == 0
        why = err.decode("utf-8", "replace").strip()[:200]
        if ok:
            _, shown, _ = run(["qpdf", "--show-encryption", "--password=o", aes])
            shown = shown.decode("utf-8", "replace")
            if "R = 4" not in shown or "stream encryption method: AESv2" not in shown \
                    or "print low resolution: not allowed" not in shown \
                    or "modify other: allowed" not in shown:
                ok, why = False, "show-encryption: " + shown.replace("\n", "; ")[:200]
        if ok:
            ok, why = check_passes(aes, "u", rewrite_warnings)
        if ok and npages(aes, "u") != pages:
            ok, why = False, "page count"
        if not ok:
            failures.append((name, "aes-128", why))
        count("aes-128 save passed" if ok else "aes-128 save failed")

        if "encrypted" in tags:
            plain = os.path.join(work, "plain.pdf")
            rc, _, err = run([TOOL, "save", src, plain, "--encrypt", "none"]
                             + (["--password", user] if user else []))
            ok = rc == 0
            why = err.decode("utf-8", "replace").strip()[:200]
            if ok:
                ok, why = check_passes(plain, "", rewrite_warnings)
            if ok:
                theirs = stream_bytes(src, user)
                ours = stream_bytes(plain, "")
                # Objects nothing refers to (hint streams of linearized
                # files among them) are not written: compare what is.
                differ = [k for k, v in theirs.items() if k in ours and ours[k] != v]
                if differ:
                    ok, why = False, "%d of %d streams differ, e.g. %s" % (len(differ), len(theirs), differ[:3])
            if not ok:
                failures.append((name, "decrypt", why))
            count("--encrypt none passed" if ok else "--encrypt none failed")

    for name, what, why in failures:
        print("FAIL %-55s %-8s %s" % (name, what, why))
    for what in sorted(counts):
        print("%-32s %d" % (what, counts[what]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
