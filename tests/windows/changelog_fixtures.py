#!/usr/bin/python3
"""Change-log fixtures for the GUI tests, written with pikepdf.

Usage: changelog_fixtures.py FOLDER
  logged.pdf  three change records in the catalogue's private "Quarn"
              dictionary (one without User; one with a 130-character Pages
              text and a user name of 120 non-ASCII letters) and the three
              OLKApp Info entries
  plain.pdf   a file this program never saved: no change list, no OLKApp
"""
import sys

import pikepdf


def base():
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    return pdf


def main(folder):
    pdf = base()
    long_pages = ",".join(str(n) for n in range(1, 200, 2))[:130]
    records = [
        pikepdf.Dictionary(ModDate=pikepdf.String("D:20240102030405"), User=pikepdf.String("alice"),
                           Pages=pikepdf.String("1,3-5")),
        pikepdf.Dictionary(ModDate=pikepdf.String("D:20240203040506"), Pages=pikepdf.String("2")),
        pikepdf.Dictionary(ModDate=pikepdf.String("D:20240304050607"), User=pikepdf.String(("\u00e9" * 120).encode("utf-8")),
                           Pages=pikepdf.String(long_pages)),
    ]
    pdf.Root.Quarn = pikepdf.Dictionary(Changes=pikepdf.Array(records))
    pdf.docinfo[pikepdf.Name("/OLKAppName")] = pikepdf.String("Quarn")
    pdf.docinfo[pikepdf.Name("/OLKAppVersion")] = pikepdf.String("2.1.7")
    pdf.docinfo[pikepdf.Name("/OLKAppPlatform")] = pikepdf.String("Linux")
    pdf.save(folder + "/logged.pdf")

    plain = base()
    plain.docinfo[pikepdf.Name("/Producer")] = pikepdf.String("Other")
    plain.save(folder + "/plain.pdf")


if __name__ == "__main__":
    main(sys.argv[1])
