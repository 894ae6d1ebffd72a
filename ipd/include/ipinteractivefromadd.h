// New form fields and widgets: the widget annotation (and a radio button's
// group) made from the settings of a new field, its default appearance and
// the AcroForm's default resources, the appearance streams of check boxes and
// radio buttons, and the field record. New widgets stay out of the page's
// Annots and the AcroForm's Fields until the save merges them
// (ipDocMergeNewWidgets). Functions returning int answer 0 or the error code
// (recorded in the thread's error slot).
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <cstddef>

struct IPDoc;
struct IPPage;
struct IPDict;
struct IPField;

// Kinds of new elements (the kind argument of ipPageAddWidget); any other
// value is made like a text field.
enum : int {
    IP_WIDGET_BUTTON = 1,
    IP_WIDGET_TEXT = 2,
    IP_WIDGET_COMBO = 3,
    IP_WIDGET_CHECKBOX = 8,
    IP_WIDGET_RADIO = 9,
    IP_WIDGET_LISTBOX = 10,
};

// The settings of a new widget. Colours are 0..255; a red of -1 leaves the
// colour unset. Unsigned fields use (uint32_t)-1 as "unset".
struct IPWidgetPrefs {
    int32_t bgColour[3];
    int32_t borderColour[3];
    int32_t borderWidth; // -1 unset
    char fontName[256]; // DA font resource name ("Helv" by default)
    uint32_t fontSize;
    int32_t textColour[3];
    uint32_t annotFlags; // the widget's F
    uint32_t readOnly; // non-zero and not -1: ReadOnly
    uint32_t required; // non-zero and not -1: Required
    uint32_t align; // Q of a text field
    uint32_t maxLen; // MaxLen of a text field; 0 or -1 unset
    uint32_t textFlags; // Ff of a text field
    uint32_t choiceFlags; // Ff of a combo or list box
};

// Default settings: no colours, no border width, "Helv" 12 black, F 4
// (print), nothing else set.
void ipWidgetPrefsInit(IPWidgetPrefs* prefs);
// fontName "Helv", size 12 and a black text colour.
int ipWidgetPrefsIsDefaultFont(const IPWidgetPrefs* prefs);

// A new widget of the kind on the page in rect (page space), its record put
// in front of the page's field list (isNew set) and the page marked edited.
// For a radio button, group is an existing radio button whose group the new
// one joins when that group lies on this page (NULL or elsewhere: a new
// group). NULL with the error on failure (parts written stay).
IPField* ipPageAddWidget(IPPage* page, const IPWidgetPrefs* prefs, int kind, const OLKRect* rect, IPField* group);

// The steps of ipPageAddWidget.
int ipWidgetInitDict(IPPage* page, IPDict* widget, const IPWidgetPrefs* prefs, int kind, const OLKRect* rect,
    IPField* group, IPDict** parent);
int ipWidgetSetFlags(IPDict* widget, const IPWidgetPrefs* prefs, int kind);
int ipWidgetSetAppearance(IPPage* page, IPDict* acroForm, IPDict* widget, const IPWidgetPrefs* prefs, int kind,
    const OLKRect* rect);

// The catalogue's AcroForm, made (an indirect dictionary with DA and an empty
// Fields) when there is none. NULL with the error.
IPDict* ipDocGetAcroForm(IPDoc* doc);
// DR with the Helv font (Helvetica with the PDFDocEncoding differences).
int ipAcroFormAddDefaultResources(IPDoc* doc, IPDict* acroForm);
// Adds a font to DR's Font dictionary under fontName (replacing one of that
// name) from the dictionary text, with a new encoding object from
// encodingText when given. 3 when the AcroForm has no DR.
int ipAcroFormAddFont(IPDoc* doc, IPDict* acroForm, const char* fontName, const char* fontText,
    const char* encodingText);
// A new radio group (indirect) for the page holding the widget as its one
// kid; NULL with the error.
IPDict* ipAcroFormCreateRadioGroup(IPPage* page, uint32_t widgetRef);
// Appends the reference to the group's Kids.
int ipRadioGroupAddKid(IPDoc* doc, IPDict* group, uint32_t widgetRef);
// The widget's P, found through Parent, is the page.
int ipWidgetIsOnPage(IPPage* page, IPDict* widget);

// "<word><n>" with the lowest n that no record of the page uses as its name
// or its parent's T; a new heap string (free()), NULL when memory runs out.
char* ipWidgetGetDefaultName(IPPage* page, int kind);

// Appearance streams (N and D, Off and on states) of a new check box or radio
// button. bg, border: 0..255 or NULL (or a red of -1) when unset; a negative
// border width draws a 1-point border.
int ipWidgetBuildCheckBoxAppearance(IPDoc* doc, IPDict* acroForm, IPDict* widget, const OLKRect* rect,
    const int32_t* bg, const int32_t* border, int borderWidth);
int ipWidgetBuildRadioAppearance(
    IPDoc* doc, IPDict* widget, const OLKRect* rect, const int32_t* bg, const int32_t* border, int borderWidth);
// "Choice<n>", n the lowest that no kid of the widget's parent uses as a
// normal-appearance state, into buffer.
const char* ipWidgetGetRadioStateName(IPDoc* doc, IPDict* widget, char* buffer, size_t size);

// Before a save: the widgets added since the document was opened join their
// page's Annots and the AcroForm's Fields (a radio button through its group,
// once). 3 "AcroForm missing from document" when there is none to join.
int ipDocMergeNewWidgets(IPDoc* doc);
// Appends references (those not already there) to the page's Annots.
int ipPageAppendAnnots(IPPage* page, const uint32_t* refs, int count);
// FT Btn with the Radio flag, both through Parent.
int ipFieldDictIsRadio(IPDict* widget);

// Puts back a field whose widget was removed: a new object number, the
// page's Annots, the AcroForm's Fields and the front of the page's records.
int ipPageInsertField(IPPage* page, IPField* field);
// Appends the widget to the AcroForm's Fields (made when missing), unless it
// is the kid of another field.
int ipAcroFormAddWidget(IPDoc* doc, IPDict* widget);

// DV as a PDF text string (text UTF-8; NULL removes it) and MaxLen (0 or less
// removes it).
int ipFieldWriteDefaultValue(IPDoc* doc, const char* text, IPDict* widget);
int ipFieldWriteMaxLen(IPDict* widget, int maxLen);
