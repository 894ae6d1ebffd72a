// quarntool forms <pdf> [--password P] [--records]
//     [--export fdf|xfdf|html <file> [--only <name>... | --except <name>...] [--no-push-buttons]]
//     [--import <file.fdf> --save <out.pdf>]
//     [--run <name> --save <out.pdf>]
// Without an action: one JSON line per form-field record, in page and list
// order: {"page":0,"widget":7,"kind":2,"flags":0,"name":"Tex","values":["…"],"action":0}
// (widget: the widget dictionary's object number, 0 when direct; values: what
// an export writes for the field, empty when it writes nothing).
// --records prints each record's attributes instead, one JSON line each:
// {"page":0,"widget":7,"kind":2,"flags":0,"name":"…","rect":[l,b,r,t],
// "text":"…"|null,"font":"Helv","family":"…","size":12,"colour":[0,0,0],
// "bg":[r,g,b]|null,"border":[r,g,b]|null,"borderWidth":0,"maxLen":0,
// "align":"LM","options":[["export","display"],…],"sel":-1,"sels":[…],
// "top":0,"state":"Off"|null,"on":"Yes"|null,"link":null,"large":0,"action":0}
// (font, size and colour as the DA string gives them).
// --export writes the form data; --import reads an FDF file into the fields,
// saves and prints changed=0|1; --run runs the ResetForm or ImportData action
// of the first field so named and saves. The input is never changed; an
// output that is the input exits 2.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipformdata.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Lists, exports, fills or runs actions on the form fields of one PDF. cmdForms parses the command
// line into a FormsOptions, refuses an output that clashes with an input, then works inside the
// callback given to toolWithPdf. There the options pick one path: an export, an import or field
// action followed by a save, or a listing. The helpers share no state beyond the document and the
// options; each returns an exit code, and a nonzero one from the import or action step stops the
// run before the save.
const ToolCommand kFormsCommand = {"forms",
    "<pdf> [--password P] [--records] [--export fdf|xfdf|html <file> [--only <name>... | --except <name>...] "
    "[--no-push-buttons]] [--import <file.fdf> --save <out.pdf>] [--run <name> --save <out.pdf>]",
    cmdForms};

// Holds pointers into argv and owns none of the text. The defaults describe a plain listing.
// Selection 1 with no names excludes nothing, so an export without --only or --except covers all
// fields.
struct FormsOptions {
    const char* input = nullptr;
    const char* password = nullptr;
    const char* format = nullptr;
    const char* exportPath = nullptr;
    const char* importPath = nullptr;
    const char* run = nullptr;
    const char* save = nullptr;
    std::vector<const char*> names;
    int selection = 1; // 0: --only, 1: all or --except
    bool haveList = false;
    bool noPush = false;
    bool records = false;
};

// Reads the words first and checks their combinations afterwards, so options may come in any
// order. The later code relies on what it guarantees: an input is set, at most one of export,
// import and run is chosen, and save is set exactly when import or run is. Scanning starts at 1,
// so argv[0] is not looked at. An option given twice keeps its last value, except the name lists,
// which are refused the second time.
bool parseFormsOptions(int argc, char** argv, FormsOptions& o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Takes the following word as the option's value whatever it looks like: "--password
        // --records" makes "--records" the password. It moves i, so the loop does not see that
        // word again.
        auto next = [&](const char** slot) {
            if (i + 1 >= argc)
                return false;
            *slot = argv[++i];
            return true;
        };
        if (std::strcmp(a, "--password") == 0) {
            if (!next(&o.password))
                return false;
        } else if (std::strcmp(a, "--export") == 0) {
            if (!next(&o.format) || !next(&o.exportPath))
                return false;
        } else if (std::strcmp(a, "--import") == 0) {
            if (!next(&o.importPath))
                return false;
        } else if (std::strcmp(a, "--run") == 0) {
            if (!next(&o.run))
                return false;
        } else if (std::strcmp(a, "--save") == 0) {
            if (!next(&o.save))
                return false;
        } else if (std::strcmp(a, "--only") == 0 || std::strcmp(a, "--except") == 0) {
            // One list per call, because names and selection are shared by --only and --except and
            // two lists could not be told apart.
            if (o.haveList)
                return false;
            o.haveList = true;
            // The third character tells the two options apart: 'o' in "--only", 'e' in "--except".
            o.selection = a[2] == 'o' ? 0 : 1;
            // Takes every word up to the next one starting with "--", so the PDF must not directly
            // follow the list. In "--only A B in.pdf" the file would become a third name, and the
            // parse would then fail unless an input had come earlier.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                o.names.push_back(argv[++i]);
            if (o.names.empty())
                return false;
        } else if (std::strcmp(a, "--records") == 0) {
            o.records = true;
        } else if (std::strcmp(a, "--no-push-buttons") == 0) {
            o.noPush = true;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (!o.input) {
            o.input = a;
        } else {
            return false;
        }
    }
    if (!o.input)
        return false;
    // Counts the chosen actions, so 2 or more is refused. --records is a listing and goes with
    // none of them.
    int actions = (o.exportPath ? 1 : 0) + (o.importPath ? 1 : 0) + (o.run ? 1 : 0);
    if (actions > 1 || (o.records && actions))
        return false;
    if (o.exportPath) {
        // The format is not null here, since --export fills both the format and the path or fails.
        // exportData relies on this check when it treats whatever is neither fdf nor xfdf as html.
        if (std::strcmp(o.format, "fdf") != 0 && std::strcmp(o.format, "xfdf") != 0 && std::strcmp(o.format, "html") != 0)
            return false;
    } else if (o.haveList || o.noPush) {
        return false;
    }
    // Both sides are booleans, so this refuses an import or run without --save as well as a --save
    // without either.
    if ((o.importPath || o.run) != (o.save != nullptr))
        return false;
    return true;
}

// Prints page by page, so lines of earlier pages are already out when a later page fails. A page's
// values are collected before its first line is printed.
int listFields(IPDoc* doc)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return toolLibraryError();
        IPFormValues values {};
        if (ipPageCollectFormValues(page, &values, 1, nullptr, 0, 1)) {
            ipFormValuesFree(&values);
            ipPageRelease(page);
            return toolLibraryError();
        }
        // Looks up values by field pointer, because the outer loop follows the page's field list
        // and not the collected order. The map points into values.items, so values may be freed
        // only after the last line is built.
        std::map<IPField*, const IPFormValue*> byField;
        for (int k = 0; k < values.count; k++)
            byField[values.items[k].field] = &values.items[k];
        for (IPField* f = ipPageGetFields(page); f; f = f->next) {
            char name[IP_FIELD_NAME_MAX + 1];
            ipFieldGetExportName(f, name, sizeof name);
            std::string line = "{\"page\":" + std::to_string(i) + ",\"widget\":"
                + std::to_string(f->widget ? ipRefNumber(f->widget->ownRef) : 0) + ",\"kind\":" + std::to_string(f->kind)
                + ",\"flags\":" + std::to_string(f->flags) + ",\"name\":";
            toolAppendJsonString(line, name);
            line += ",\"values\":[";
            auto found = byField.find(f);
            // A field that was not collected has no map entry; the end() test comes first and
            // leaves its values as [].
            for (int k = 0; found != byField.end() && k < found->second->count; k++) {
                if (k)
                    line += ',';
                toolAppendJsonString(line, found->second->values[k]);
            }
            line += "],\"action\":" + std::to_string(ipFieldGetActionType(f)) + "}";
            std::puts(line.c_str());
        }
        ipFormValuesFree(&values);
        ipPageRelease(page);
    }
    return 0;
}

// Uses the library's number format; std::to_string would write 1.5 as 1.500000.
void appendReal(std::string& line, float v)
{
    char buffer[32];
    ipFormatReal(buffer, sizeof buffer, v);
    line += buffer;
}

// A null pointer means no colour and becomes the JSON null; otherwise the three components are
// written unscaled, {255, 0, 0} as [255,0,0].
void appendTriple(std::string& line, const int32_t* rgb)
{
    if (!rgb) {
        line += "null";
        return;
    }
    line += "[" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + "]";
}

// Writes null both for absent text and for a failed conversion. The converted copy belongs to this
// function and is released with free, which accepts null.
void appendText(std::string& line, const IChar* text)
{
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    if (utf8)
        toolAppendJsonString(line, utf8);
    else
        line += "null";
    std::free(utf8);
}

// Builds the whole JSON object as one string, without a newline; listRecords adds that with puts.
// The page must stay loaded meanwhile, since f comes from its field list.
std::string recordLine(int pageIndex, IPField* f)
{
    char name[IP_FIELD_NAME_MAX + 1];
    ipFieldGetExportName(f, name, sizeof name);
    std::string line = "{\"page\":" + std::to_string(pageIndex) + ",\"widget\":"
        + std::to_string(f->widget ? ipRefNumber(f->widget->ownRef) : 0) + ",\"kind\":" + std::to_string(f->kind)
        + ",\"flags\":" + std::to_string(f->flags) + ",\"name\":";
    toolAppendJsonString(line, name);
    line += ",\"rect\":[";
    const float corners[4] = {f->rect.left, f->rect.bottom, f->rect.right, f->rect.top};
    for (int i = 0; i < 4; i++) {
        if (i)
            line += ',';
        appendReal(line, corners[i]);
    }
    line += "],\"text\":";
    appendText(line, f->text);
    char family[IP_FIELD_NAME_MAX + 1];
    line += ",\"font\":";
    toolAppendJsonString(line, f->fontRes);
    line += ",\"family\":";
    toolAppendJsonString(line, ipFieldGetFontFamily(f, family, sizeof family));
    line += ",\"size\":" + std::to_string(f->fontSize) + ",\"colour\":";
    appendTriple(line, f->textColour);
    line += ",\"bg\":";
    appendTriple(line, ipFieldGetBackgroundColour(f));
    line += ",\"border\":";
    appendTriple(line, ipFieldGetBorderColour(f));
    line += ",\"borderWidth\":";
    appendReal(line, f->borderWidth);
    line += ",\"maxLen\":" + std::to_string(f->maxLen) + ",\"align\":";
    // Joins the two alignment characters into a terminated string: 'L' and 'M' give "LM". A zero
    // hAlign ends it at once and gives "".
    char align[3] = {static_cast<char>(f->hAlign), static_cast<char>(f->hAlign ? f->vAlign : 0), 0};
    toolAppendJsonString(line, align);
    line += ",\"options\":[";
    for (int i = 0; i < f->optCount; i++) {
        line += i ? ",[" : "[";
        appendText(line, f->optExport[i]);
        line += ',';
        appendText(line, f->optDisplay[i]);
        line += ']';
    }
    line += "],\"sel\":" + std::to_string(f->selIndex) + ",\"sels\":[";
    for (int i = 0; i < f->selCount; i++)
        line += (i ? "," : "") + std::to_string(f->selIndexes[i]);
    line += "],\"top\":" + std::to_string(f->topIndex) + ",\"state\":";
    if (f->state)
        toolAppendJsonString(line, f->state->text);
    else
        line += "null";
    line += ",\"on\":";
    if (f->onState)
        toolAppendJsonString(line, f->onState->text);
    else
        line += "null";
    line += ",\"link\":";
    if (f->linkUrl)
        toolAppendJsonString(line, f->linkUrl);
    else
        line += "null";
    line += ",\"large\":" + std::to_string(ipFieldIsLarge(f)) + ",\"action\":"
        + std::to_string(ipFieldGetActionType(f)) + "}";
    return line;
}

int listRecords(IPDoc* doc)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return toolLibraryError();
        for (IPField* f = ipPageGetFields(page); f; f = f->next)
            std::puts(recordLine(i, f).c_str());
        ipPageRelease(page);
    }
    return 0;
}

// Names become string objects in the document's arena, so nothing is freed here. The vector holds
// copies of the objects, which lets v be reused for each name.
int exportData(IPDoc* doc, const FormsOptions& o)
{
    int format = std::strcmp(o.format, "fdf") == 0 ? IP_FORM_FDF : std::strcmp(o.format, "xfdf") == 0 ? IP_FORM_XFDF : IP_FORM_HTML;
    std::vector<IPObj> items;
    for (const char* name : o.names) {
        IPString* s = ipStringCreate(doc->arena, name, static_cast<int>(std::strlen(name)));
        IPObj v;
        if (!s)
            return toolLibraryError();
        items.push_back(*ipObjSetString(s, &v));
    }
    int rc = ipDocExportFormData(doc, o.exportPath, format, o.selection, items.empty() ? nullptr : items.data(),
        static_cast<int>(items.size()), o.noPush ? 0 : 1);
    return rc ? toolLibraryError() : 0;
}

// Acts on the first field whose export name equals wanted, in page and list order. The search ends
// there even if that field has no usable action, so a later field of the same name is not tried.
// Returns 0 only when the action succeeded, and cmdForms saves only then.
int runAction(IPDoc* doc, const char* wanted)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return toolLibraryError();
        for (IPField* f = ipPageGetFields(page); f; f = f->next) {
            char name[IP_FIELD_NAME_MAX + 1];
            if (std::strcmp(ipFieldGetExportName(f, name, sizeof name), wanted) != 0)
                continue;
            int kind = ipFieldGetActionType(f);
            int rc = 0;
            if (kind == IP_ACTION_RESET) {
                rc = ipFieldRunResetAction(doc, f);
            } else if (kind == IP_ACTION_IMPORT) {
                int changed = 0;
                rc = ipFieldRunImportAction(doc, f, &changed);
            } else {
                ipPageRelease(page);
                std::fprintf(stderr, "quarntool: the field %s has no ResetForm or ImportData action\n", wanted);
                return 1;
            }
            // Released only after the action has run, because f belongs to this page's list.
            ipPageRelease(page);
            return rc ? toolLibraryError() : 0;
        }
        ipPageRelease(page);
    }
    std::fprintf(stderr, "quarntool: no field named %s\n", wanted);
    return 1;
}

} // namespace

int cmdForms(int argc, char** argv)
{
    FormsOptions o;
    if (!parseFormsOptions(argc, argv, o))
        return toolUsage(kFormsCommand);
    // The parser lets at most one of the two be set; both are null for the listings, which write
    // no file.
    const char* output = o.exportPath ? o.exportPath : o.save;
    if (output) {
        std::vector<const char*> inputs {o.input};
        // The FDF file is an input too, so saving over it is refused like saving over the PDF.
        if (o.importPath)
            inputs.push_back(o.importPath);
        if (toolOutputClashes(output, inputs))
            return 2;
    }
    return toolWithPdf(o.input, o.password, [&o](IPDoc* doc) {
        if (o.exportPath)
            return exportData(doc, o);
        if (o.importPath || o.run) {
            toolUseInstalledFonts(); // values beyond the form's fonts are drawn in installed ones
            int changed = 0;
            int rc = o.importPath ? (ipDocImportForm(doc, o.importPath, &changed) ? toolLibraryError() : 0)
                                  : runAction(doc, o.run);
            if (rc)
                return rc;
            // Reached only after the import or action succeeded, so a failure there writes no
            // output. The file is saved even when changed is 0.
            if (ipDocSerialise(o.save, doc, 0, 0, 0, 0, nullptr, 0))
                return toolLibraryError();
            // Printed after the save, so a changed= line also tells that the output was written.
            if (o.importPath)
                std::printf("changed=%d\n", changed);
            return 0;
        }
        return o.records ? listRecords(doc) : listFields(doc);
    });
}
