"""Pages carrying header and footer forms, for the header tests.

Usage: header_fixtures.py <out.pdf>
Three US Letter pages (612 x 792). Each marked form is a form XObject whose
dictionary holds /OrlecHeader with its place's name, BBox [0 0 400 200], a
filled box over the whole BBox and a Helvetica text line (font /F1 in its own
Resources); it is drawn with its lower-left corner at the lower-left of its
place's box for margins of 36 (every place box is 400 x 200).
Page 1 (with a CropBox of its own): all six places.
Page 2: HeaderCenter and FooterRight directly, and FooterLeft inside an
unmarked form (its fonts change with the marked one's).
Page 3: no marked form; an unmarked form with a font of its own.
"""
import sys
import pikepdf
from pikepdf import Array, Dictionary, Name

W, H, M = 612, 792, 36
PLACES = ['HeaderLeft', 'HeaderRight', 'HeaderCenter', 'FooterLeft', 'FooterRight', 'FooterCenter']


def corner(place):
    """The lower-left corner of a place's box on the page."""
    if place in ('HeaderRight', 'FooterRight'):
        left = W - M - 400
    elif place in ('HeaderCenter', 'FooterCenter'):
        left = W / 2 - 200
    else:
        left = M
    bottom = M if place.startswith('Footer') else H - M - 200
    return left, bottom


pdf = pikepdf.new()
helvetica = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))


def form(text, marker=None, inner=None):
    content = b'0.9 g 0 0 400 200 re f 0 g BT /F1 12 Tf 10 10 Td (' + text.encode() + b') Tj ET'
    resources = Dictionary(Font=Dictionary(F1=helvetica))
    if inner is not None:
        content += b' q 1 0 0 1 0 0 cm /Inner Do Q'
        resources.XObject = Dictionary(Inner=inner)
    stream = pikepdf.Stream(pdf, content)
    stream.Type = Name.XObject
    stream.Subtype = Name.Form
    stream.BBox = Array([0, 0, 400, 200])
    stream.Resources = resources
    if marker:
        stream.OrlecHeader = Name('/' + marker)
    return pdf.make_indirect(stream)


def page(forms, crop=False):
    """forms: (resource name, form, place for its corner)."""
    content = b''
    xobjects = Dictionary()
    for name, f, place in forms:
        left, bottom = corner(place)
        content += b'q 1 0 0 1 %g %g cm /%s Do Q\n' % (left, bottom, name.encode())
        xobjects['/' + name] = f
    p = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=Array([0, 0, W, H]),
                                Resources=Dictionary(XObject=xobjects),
                                Contents=pdf.make_stream(content)))
    if crop:
        p.obj.CropBox = Array([0, 0, W, H])
    pdf.pages.append(p)


page([('H%d' % i, form(p + ' one', p), p) for i, p in enumerate(PLACES)], crop=True)
nested = form('footer inside', 'FooterLeft')
page([('C', form('centre two', 'HeaderCenter'), 'HeaderCenter'),
      ('R', form('right two', 'FooterRight'), 'FooterRight'),
      ('Outer', form('outer', None, nested), 'FooterLeft')])
page([('Plain', form('plain three'), 'HeaderLeft')])
pdf.save(sys.argv[1])
