// A form field's widget draws its appearance stream in the widget's own space,
// whose origin is the lower-left corner of its Rect, while the field's objects
// sit on the page in page coordinates. Writing a field's appearance back moves
// its objects into the widget's space first (the Rect becoming the objects'
// union) and back afterwards; the move is noted in the widget dictionary as
// the private reals Tx and Ty for as long as it lasts.
#pragma once
#include "global/geometry/quad.h"

struct IPDict;
struct IPName;
struct IPPage;
struct IPVis;

// The dictionary of the widget's normal appearance stream: AP (resolved) must
// be a dictionary, else error 14 and NULL; its N is taken when a stream, or
// the state AS names when N is a dictionary of states. NULL without an error
// in every other case. When given, *container and *key receive where the
// stream is referenced (AP and N, or N and the state).
IPDict* ipWidgetGetAppearanceStream(IPDict* widget, IPPage* page, IPDict** container = nullptr,
    IPName** key = nullptr);
// The Rect of the group's widget becomes the union of the objects from first
// onward and every object from first onward in tree order moves by minus the
// union's lower-left corner, which goes into Tx and Ty. A widget without a
// Rect array leaves everything as it was. A Rect that does not hold four
// values keeps them with error 12 recorded; the objects move all the same.
// 0 or the error of a transform or of the dictionary.
int ipWidgetShiftToOrigin(IPPage* page, IPVis* group, IPVis* first);
// Moves the objects back by Tx and Ty and removes both keys; nothing happens
// unless both are present. 0 or the error of a transform.
int ipWidgetShiftBack(IPPage* page, IPVis* group, IPVis* first);
// A group of kind 7: the objects of an interactive form field.
int ipVisIsFormControl(const IPVis* vis);
// The widget dictionary of a form-control group's field, or NULL.
IPDict* ipVisFormControlWidget(const IPVis* vis);
// The union of the bounding rectangles (normalised) of the object and its
// following siblings; all zero when there is none.
OLKRect ipVisUnionBounds(const IPVis* first);
