// Form data: the values of a document's form fields written as FDF, XFDF or
// form text (name=value pairs), an FDF file's values read back into the
// fields, and the form actions (ResetForm, ImportData, SubmitForm) that run
// on them.
//
// Every name and value is escaped for its format: FDF strings as PDF strings
// (non-ASCII text as UTF-16BE with a byte-order mark), XFDF through XML
// escaping with element names of XML name characters only (the real name in
// xfdf:original), form text by percent-encoding the UTF-8 bytes. An FDF file
// is read as data: object syntax only, references never followed, a work
// budget and a size cap; nothing in it runs. The library never sends
// anything: a SubmitForm action only prepares its data in a file.
#pragma once
#include "global/core/olktypes.h"
#include "ipfield.h"

#include <cstddef>

struct IPDoc;
struct IPPage;
struct IPObj;
struct IPDict;

// Formats.
enum : int {
    IP_FORM_FDF = 1,
    IP_FORM_XFDF = 2,
    IP_FORM_HTML = 3,
    IP_FORM_PDF = 4,
};

// Largest FDF file read.
#define IP_FDF_MAX_BYTES (64ll * 1024 * 1024)

// One exported field: its name, kind and the UTF-8 texts it exports (several
// for a multiple-selection list box, which writes them as a list).
struct IPFormValue {
    IPField* field; // valid while the field's page is loaded; NULL in a document-wide collection
    int32_t page;
    char name[IP_FIELD_NAME_MAX + 1];
    uint8_t kind;
    uint8_t list;
    char** values; // heap texts
    int32_t count;
};

struct IPFormValues {
    IPFormValue* items;
    int32_t count;
    int32_t capacity;
    void* groups; // radio groups already exported (private)
};

// Appends the values of a page's fields that the selection takes: without a
// list every field when selection is 1 (none otherwise); with a list (strings
// naming fields, references to a widget or its field) selection 0 takes the
// listed fields, 1 all others. Push buttons only when includePush is set or
// the list names them; one entry per radio group. 0 or the error.
int ipPageCollectFormValues(IPPage* page, IPFormValues* values, int selection, const IPObj* list, int listCount,
    int includePush);
void ipFormValuesFree(IPFormValues* values);
// The text of collected values in a format, the header and trailer included
// (FDF names the document by stem, given as UTF-8); a new heap block with its
// length. NULL on failure.
char* ipFormValuesToText(const IPFormValues* values, int format, const char* stem, size_t* length);

// The form data of the whole document as text (a new heap block; *length its
// size). NULL with the error.
char* ipDocFormDataText(IPDoc* doc, int format, int selection, const IPObj* list, int listCount, int includePush,
    size_t* length);
// Writes the form data to a file: a new file beside the target, renamed over
// it only when complete. 0 or the error.
int ipDocExportFormData(IPDoc* doc, const char* path, int format, int selection, const IPObj* list, int listCount,
    int includePush);
// The form text (name=value pairs) of the selected fields, push buttons
// included; a new heap string.
char* ipDoctExtractFormToFDF(IPDoc* doc, int selection, const IPObj* list, int listCount);

// Reads an FDF file's Fields and sets each field whose name a pair gives;
// *changed becomes 1 when one received a value. 0 or the error (5 for a file
// beyond IP_FDF_MAX_BYTES, 35 without a readable Fields array, 28 when the
// data exceed the work budget).
int ipDocImportForm(IPDoc* doc, const char* path, int* changed);
// The same from bytes in memory.
int ipDocImportFormData(IPDoc* doc, const char* data, size_t length, int* changed);

// Sets a field's value (NULL deletes it; useDefault takes DV): V on the
// terminal field, a button's AS following it, a list box's I rebuilt. The
// record is read again and marked changed. 0 or the error.
int ipFieldSetValueObj(IPDoc* doc, IPField* field, const IPObj* value, int useDefault);
// Sets a field back to its default value (push buttons are left alone).
int ipFieldReset(IPDoc* doc, IPField* field);

// ---------------------------------------------------------------------------
// Form actions

// A field named by an action: its name, the field dictionary (or NULL), and
// whether the name was inherited through Parent.
struct IPResetWidget {
    char name[IP_FIELD_NAME_MAX + 1];
    IPDict* field;
    int32_t inherited;
};

// The URL of a SubmitForm action (new heap strings: UTF-16 or 8-bit); NULL otherwise.
IChar* ipFieldGetSubmitURLW(IPField* field);
char* ipFieldGetSubmitURLC(IPField* field);
IPObj* ipFieldGetSubmitURL(IPField* field);
// 0 for other actions; 1 FDF, 2 XFDF, 3 HTML, 4 PDF.
int ipFieldGetSubmitFormat(IPField* field);
// The file name of an ImportData action (new heap string), NULL otherwise.
char* ipFieldGetImportFileName(IPField* field);
const char* ipFieldGetOnStateName(IPField* field);

// Every field of every page (push buttons only when asked), sorted by name; a
// new heap array with its count, NULL when there is none.
IPResetWidget* ipAcroFormGetDocResetWidgetArray(IPDoc* doc, int* count, int includePush);
// The fields an action of the given kind names, with its exclude bit; NULL
// when the field's action is of another kind or names none.
IPResetWidget* ipAcroFormGetResetWidgetArray(IPField* field, int* count, int* exclude, int kind);
IPResetWidget* ipAcroFormGetSubmitWidgetArray(IPField* field, int* count, int* exclude);
IPResetWidget* ipAcroFormGetResetWidgetArray3(IPField* field, int* count, int* exclude);
int ipResetWidgetCompare(const void* a, const void* b);

// Runs a field's ResetForm action. 0 or the error (35 for another action).
int ipFieldRunResetAction(IPDoc* doc, IPField* field);
// Runs a field's ImportData action: the file is a relative name without ".."
// in the document's folder (15 otherwise, or when it cannot be opened);
// *changed as ipDocImportForm gives it. 0 or the error.
int ipFieldRunImportAction(IPDoc* doc, IPField* field, int* changed);
// Writes the data of a SubmitForm action's fields in a format into a new
// temporary file of the document (deleted with it); the path as a new heap
// string, NULL on failure. Nothing is sent.
char* ipFieldSubmitToTempFile(IPDoc* doc, IPField* field, int format);
// The same data as text in memory (a new heap string).
char* ipFieldSubmitToMemory(IPDoc* doc, IPField* field);

// Action editing: A is replaced by a new indirect action. 0 or the error (24
// without a document, a field, or for a submit action a URL).
int ipFieldRemoveAction(IPDoc* doc, IPField* field);
int ipFieldAddResetAction(IPDoc* doc, IPField* field, const IPResetWidget* names, int count);
int ipFieldAddImportAction(IPDoc* doc, IPField* field, const char* fileName);
int ipFieldAddSubmitAction(IPDoc* doc, IPField* field, int format, const char* url, const IPResetWidget* names,
    int count);
