"""A form as reportlab's acroform writes it, for the form data tests.

Usage: form_fixtures.py <out.pdf>
Page 1: text fields "First Name" (Ann) and one named with PDF and XML
delimiters, a check box "agree" (on), a radio group "colour" (red, green;
green on, the value on the parent field), a combo box "city" and a
multiple-selection list "pets" (cat and fish). Page 2: a text field "notes".
"""
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1])
f = c.acroForm
f.textfield(name='First Name', value='Ann', x=50, y=700, width=200, height=20)
f.textfield(name='odd ()\\&<=', value='x&y=z (1)', x=50, y=670, width=200, height=20)
f.checkbox(name='agree', checked=True, x=50, y=640)
f.radio(name='colour', value='red', selected=False, x=50, y=610)
f.radio(name='colour', value='green', selected=True, x=80, y=610)
f.choice(name='city', value='Berlin', options=['Paris', 'Berlin', 'Rome'], x=50, y=580, width=200, height=20)
f.listbox(name='pets', value=['cat', 'fish'], options=['cat', 'dog', 'fish'], fieldFlags='multiSelect', x=50, y=480, width=200, height=60)
c.showPage()
f = c.acroForm
f.textfield(name='notes', value='p2 text', x=50, y=700, width=200, height=20)
c.showPage()
c.save()
