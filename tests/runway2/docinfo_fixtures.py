#!/usr/bin/python3
"""Writes the one-page PDFs of the document-information macro tests.

    docinfo_fixtures.py <folder>

Files:
  full.pdf     every entry the macros read: texts, a full CreationDate with a
               time-zone offset, a ModDate holding only a year, a string
               Company and a number Pages
  noinfo.pdf   no Info dictionary at all
  noauthor.pdf an Info dictionary with a Title only
  encoded.pdf  a UTF-16 Title with a byte-order mark, a Subject written as
               hexadecimal digits between < and > inside the string, a
               UTF-16 Company, a CreationDate that is no date
  baddates.pdf a CreationDate of 30 February and a ModDate of all zeros
"""
import os
import sys

import pikepdf

folder = sys.argv[1]


def write(name, info):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    if "/Info" in pdf.trailer:
        del pdf.trailer["/Info"]
    if info is not None:
        pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(info))
    pdf.save(os.path.join(folder, name))


def utf16(text):
    return pikepdf.String(b"\xfe\xff" + text.encode("utf-16-be"))


write("full.pdf", {
    "/Title": pikepdf.String("Annual Report"),
    "/Author": pikepdf.String("Jo Bloggs"),
    "/Subject": pikepdf.String("Figures"),
    "/Keywords": pikepdf.String("money, time"),
    "/Creator": pikepdf.String("Writer 2"),
    "/Producer": pikepdf.String("Maker 7"),
    "/CreationDate": pikepdf.String("D:20230302140509+01'00'"),
    "/ModDate": pikepdf.String("D:2019"),
    "/Company": pikepdf.String("Orlec Ltd"),
    "/Pages": 5,
})
write("noinfo.pdf", None)
write("noauthor.pdf", {"/Title": pikepdf.String("Only a title")})
write("encoded.pdf", {
    "/Title": utf16("Ünïcode 日本"),
    "/Subject": pikepdf.String("<48656C6C6F>"),
    "/Company": utf16("Größe"),
    "/CreationDate": pikepdf.String("D:garbage"),
})
write("baddates.pdf", {
    "/CreationDate": pikepdf.String("D:20230230120000Z"),
    "/ModDate": pikepdf.String("D:00000000000000+00'00'"),
})
