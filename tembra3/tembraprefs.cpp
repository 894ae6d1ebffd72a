// The "PREFS" section of the preferences file and the record it fills.
#include "tembra3/tembraprefs.h"

#include "global/core/gstr.h"
#include "global/core/olkmalloc.h"
#include "global/files/prefs.h"
#include "global/maps/olkinputmap.h"
#include "global/text/istr.h"
#include "platform/folders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Carries the application's settings between a section of a preferences file and a record in
// memory, with helpers that fix the section so callers name just the key. Defaults go into the
// prefs object, tembraPrefsRead turns its keys into record fields, and tembraPrefsWrite puts the
// fields back under the same keys. The record owns its heap strings and its input map; a read
// releases the old ones first, so a record must be zeroed before its first read. Units and
// languages are kept as text and resolved through the tables further down when asked for.
constexpr const char* S = kTembraPrefsSection;

// The copy belongs to the caller and is released with std::free, as the record's strings are. Null
// comes back when the allocation fails; text itself must not be null.
char* copyText(const char* text, const char* tag)
{
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(olkmalloc(n, tag));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// A string key, or a copy of the fallback when it is missing (NULL fallback: NULL).
char* stringOr(const Prefs* prefs, const char* key, const char* fallback)
{
    // The test is for the key, not for its content, so the fallback stands in for a missing key
    // and not for an unwelcome value. The result is owned by the caller either way.
    if (olkPrefsGetValue(prefs, S, key))
        return olkPrefsGetC(prefs, S, key);
    return fallback ? copyText(fallback, "prefs string") : nullptr;
}

// A stored 0 is kept, since the key's presence decides and not its value: with fallback 9, a file
// holding 0 gives 0 and a file without the key gives 9.
int intOr(const Prefs* prefs, const char* key, int fallback)
{
    return olkPrefsGetValue(prefs, S, key) ? olkPrefsGetInt(prefs, S, key) : fallback;
}

// Unlike intOr, the choice between stored value and fallback is left to the prefs call.
int flagOr(const Prefs* prefs, const char* key, int fallback)
{
    return olkPrefsGetFlagDefault(prefs, S, key, fallback);
}

// No fallback is given here, so a key read this way depends on the prefs already holding a value,
// such as one from tembraPrefsSetDefaults. Use intOr where a missing key needs its own number.
int number(const Prefs* prefs, const char* key)
{
    return olkPrefsGetInt(prefs, S, key);
}

// The flag counterpart of number(), again with no fallback of its own; flagOr takes one.
int flag(const Prefs* prefs, const char* key)
{
    return olkPrefsGetFlag(prefs, S, key);
}

// A file-name key into a record path; empty after reading gives the fallback.
void readFileName(char* out, const Prefs* prefs, const char* key, const char* fallback)
{
    // Emptied first so that the test at the end sees a missing key and an empty value alike. This
    // differs from stringOr, which replaces just a missing key.
    out[0] = 0;
    if (char* value = olkPrefsGetC(prefs, S, key)) {
        // out must have room for kTembraPathBytes; a longer name is cut to fit and still
        // terminated. The value read is a heap copy and is released once it has been copied.
        std::snprintf(out, kTembraPathBytes, "%s", value);
        std::free(value);
    }
    if (!out[0])
        std::snprintf(out, kTembraPathBytes, "%s", fallback);
}

// Takes the pointer by reference so the owner's field itself becomes null. A second release of the
// same field then does nothing, which lets tembraPrefsRead run repeatedly on one record.
void freeText(char*& text)
{
    std::free(text);
    text = nullptr;
}

void freeText(IChar*& text)
{
    std::free(text);
    text = nullptr;
}

// A null field is written as an empty value, so the key is present after a write even when the
// record had no string.
void setString(Prefs* prefs, const char* key, const char* value)
{
    olkPrefsSetC(prefs, S, key, value ? value : "");
}

// The wide setter is reached with real text only; null goes through the narrow setter as an empty
// value.
void setText(Prefs* prefs, const char* key, const IChar* value)
{
    if (value)
        olkPrefsSetIstr(prefs, S, key, value);
    else
        olkPrefsSetC(prefs, S, key, "");
}

void setInt(Prefs* prefs, const char* key, int value)
{
    olkPrefsSetInt(prefs, S, key, value);
}

void setBool(Prefs* prefs, const char* key, int value)
{
    olkPrefsSetBool(prefs, S, key, value);
}

// Returned by value: the callers take c_str() inside the same expression, while the temporary
// still lives. Keeping that pointer past the statement would leave it dangling.
std::string charsetFileDefault()
{
    return platformProgramDataFolder() + "/fonts/characterset.pdf";
}

} // namespace

// Sets its keys without asking whether they already have a value, so running it over loaded
// preferences replaces the user's choices. Some numbers differ from the fallbacks in
// tembraPrefsRead: the auto save interval is 15 when seeded here, but 9 when the key is missing at
// reading. Change both places if they are meant to agree.
void tembraPrefsSetDefaults(Prefs* prefs)
{
    olkPrefsSetC(prefs, S, "Language", "en_GB");
    olkPrefsSetC(prefs, S, "Ruler Units", "Centimeters");
    olkPrefsSetC(prefs, S, "Para Units", "Millimeters");
    for (const char* key : {"Hyphenation", "Ignore numbers", "Ignore Uppercase", "Ignore non latin", "Smart Quotes"})
        setBool(prefs, key, 1);
    for (const char* key : {"Show Changes", "Show Fields", "Show Outlines", "Show Text Boxes", "Do Auto Save"})
        setBool(prefs, key, 0);
    setInt(prefs, "Auto Save Interval", 15);
    setBool(prefs, "Word-wrap Single-Line Paras", 0);
    for (const char* key : {"Remove Redundant Clips", "Subset Fonts", "Format Visible", "Ruler Visible",
                            "Overset Ask", "Check for Overset"})
        setBool(prefs, key, 1);
    setInt(prefs, "Paste With Formatting", 1);
    setInt(prefs, "Paste in Original Pos", 0);
    setInt(prefs, "Add Quarn Info", 2);
    olkPrefsSetC(prefs, S, "Charset File", charsetFileDefault().c_str());
    setInt(prefs, "Search Bold Italic", 0);
    // These numbers are stored as text, though tembraPrefsRead takes them with number() and
    // tembraPrefsWrite stores them as integers.
    olkPrefsSetC(prefs, S, "File Per Page", "1");
    olkPrefsSetC(prefs, S, "Output Format", "2");
    olkPrefsSetC(prefs, S, "Output Images", "1");
    olkPrefsSetC(prefs, S, "Output Text", "1");
    for (const char* key : {"Include Captions", "Preserve Line Breaks", "Complex", "Image Format", "Illustrations"})
        olkPrefsSetC(prefs, S, key, "0");
    olkPrefsSetC(prefs, S, "Render Rez", "1");
    olkPrefsSetC(prefs, S, "Ignore Text", "1");
    setInt(prefs, "XScale", 0);
    setInt(prefs, "YScale", 0);
    setBool(prefs, "Scale Mode", 0);
    setBool(prefs, "HTML 4.0 Tab.", 0);
    for (const char* key : {"Force Encoding", "Page Header", "Page Footer"})
        olkPrefsSetC(prefs, S, key, "0");
    for (const char* key : {"Page Header File", "Page Footer File", "User Defined Stamps Dir"})
        olkPrefsSetC(prefs, S, key, "");
    for (const char* key : {"Hyperlinks", "Bookmarks", "Add Page links"})
        setInt(prefs, key, 1);
    // The arrows in the link texts are already escaped as HTML entities, so escaping the texts
    // again on output would show the entities themselves.
    olkPrefsSetC(prefs, S, "Link text for previous", ipGStr("&lt;- Previous"));
    olkPrefsSetC(prefs, S, "Link text for first", ipGStr("First"));
    olkPrefsSetC(prefs, S, "Link text for next", ipGStr("Next -&gt;"));
    setInt(prefs, "Image borders in HTML", 0);
    olkPrefsSetC(prefs, S, "Background color in HTML", "white");
    olkPrefsSetC(prefs, S, "Background image in HTML", "");
    setInt(prefs, "Page Breaks", 0);
    setInt(prefs, "Dehyphenation", 1);
    for (const char* key : {"Use Threads if Found", "Use Frames", "Interpret as a book"})
        setInt(prefs, key, 0);
    setInt(prefs, "Character Encoding", -1);
    setInt(prefs, "Font Size Limit", 40);
    for (const char* key : {"Right2Left Reading", "RenderPage", "Subfolder", "ImageSubfolder", "OPI Names"})
        setBool(prefs, key, 0);
    setInt(prefs, "Render Depth", 4);
    setInt(prefs, "Redact Colour", 0);
    setInt(prefs, "JPEG Quality", 85);
    setInt(prefs, "Num Batch Pages", 150);
    setInt(prefs, "Update Check", 0);
}

// Releases what the record owns and leaves each pointer null, so the record can be read into
// again. Null is accepted. A new heap string in the record must be added to one of the two lists,
// or each later read leaks the previous one. The two translation config paths are absent because
// they are buffers inside the record.
void tembraPrefsFreeStrings(TembraPreferences* r)
{
    if (!r)
        return;
    for (char** text : {&r->language, &r->rulerUnitsName, &r->paraUnitsName, &r->charsetFile,
                        &r->userDefinedStampsDir, &r->fontName, &r->fontSize, &r->textPlusFontName,
                        &r->textPlusFontSize, &r->pageHeaderFile, &r->pageFooterFile,
                        &r->backgroundColorInHtml, &r->backgroundImageInHtml})
        freeText(*text);
    for (IChar** text : {&r->linkTextPrevious, &r->linkTextFirst, &r->linkTextNext, &r->pageBreakText,
                         &r->redactLabel})
        freeText(*text);
    // The map is owned like the strings, and tembraPrefsRead creates a fresh one each time.
    olkInputMapFree(r->inputMap);
    r->inputMap = nullptr;
}

// Overwrites the whole set of fields handled here. Because the old strings are released first, a
// pointer taken from the record earlier is dead after this call, and a record with uninitialised
// pointers must not be passed in. Fields read through number() and flag() rely on the prefs for
// their default; the others bring a fallback.
void tembraPrefsRead(TembraPreferences* r, const Prefs* p)
{
    tembraPrefsFreeStrings(r);

    // The editor's part.
    r->backupOnSave = flagOr(p, "Backup On Save", 1);
    // No fallback: without the key the language stays null, and tembraPrefsGetLanguage then
    // answers -1.
    r->language = stringOr(p, "Language", nullptr);
    r->rulerUnitsName = stringOr(p, "Ruler Units", "Centimeters");
    r->paraUnitsName = stringOr(p, "Para Units", "Millimeters");
    r->hyphenation = flag(p, "Hyphenation");
    r->ignoreNumbers = flag(p, "Ignore numbers");
    r->ignoreUppercase = flag(p, "Ignore Uppercase");
    r->ignoreNonLatin = flag(p, "Ignore non latin");
    r->smartQuotes = flag(p, "Smart Quotes");
    r->showInvisibles = flagOr(p, "Show Invisibles", 0);
    r->showChanges = flag(p, "Show Changes");
    r->changeColour = number(p, "Change Colour");
    r->defaultTool = number(p, "Default Tool");
    (void)flag(p, "Show Outlines");
    // Outlines are off after every read, whatever the key holds, and a later write stores that 0
    // unless the field was changed in between.
    r->showOutlines = 0;
    r->showFields = flag(p, "Show Fields");
    r->showTextBoxes = flag(p, "Show Text Boxes");
    r->doAutoSave = flag(p, "Do Auto Save");
    r->wordWrapSingleLineParas = flag(p, "Word-wrap Single-Line Paras");
    r->removeRedundantClips = flag(p, "Remove Redundant Clips");
    // Fixed at 0 rather than read, and tembraPrefsWrite does not store it.
    r->formatVisible = 0;
    r->searchBoldItalic = number(p, "Search Bold Italic");
    r->charsetFile = olkPrefsGetC(p, S, "Charset File");
    // The fallback path is written into a block of kTembraPathBytes and cut if longer. A path that
    // came from the prefs has no such guaranteed room, so do not write a longer one over it in
    // place. If the allocation fails the field stays null.
    if (!r->charsetFile) {
        r->charsetFile = static_cast<char*>(olkmalloc(kTembraPathBytes, "prefs charsetFile"));
        if (r->charsetFile)
            std::snprintf(r->charsetFile, kTembraPathBytes, "%s", charsetFileDefault().c_str());
    }
    // Subsetting is on after every read, without consulting the key.
    r->subsetFonts = 1;
    r->rulerVisible = flagOr(p, "Ruler Visible", 1);
    r->addQuarnInfo = intOr(p, "Add Quarn Info", 1);
    r->autoSaveInterval = intOr(p, "Auto Save Interval", 9);
    readFileName(r->translationXmlConfig, p, "Trans XML Config", "transXML.cfg");
    readFileName(r->translationTextConfig, p, "Trans Text Config", "transText.cfg");
    r->fontName = stringOr(p, "Font Name", "Times New Roman");
    r->textPlusFontName = stringOr(p, "Text Plus Font Name", "Times New Roman");
    // Font sizes are kept as text, so they are owned strings like the names and need converting
    // before any arithmetic.
    r->fontSize = stringOr(p, "Font Size", "12");
    r->textPlusFontSize = stringOr(p, "Text Plus Font Size", "12");
    r->includeCroppedText = flagOr(p, "Include Cropped Text", 1);
    r->detectBold = flagOr(p, "Detect Bold", 1);
    r->detectUnderlines = flagOr(p, "Detect Underlines", 1);
    r->detectTabs = flagOr(p, "Detect Tabs", 1);
    r->oversetAsk = flagOr(p, "Overset Ask", 0);
    r->savePdf14 = flagOr(p, "Save as PDF 1.4", 0);
    r->checkForOverset = flagOr(p, "Check for Overset", 1);
    r->oversetRemedy = flagOr(p, "Overset Remedy", 0);
    r->defaultZoom = intOr(p, "Default Zoom", 1);
    r->pasteWithFormatting = intOr(p, "Paste With Formatting", 1);
    r->pasteInOriginalPos = intOr(p, "Paste in Original Pos", 0);
    r->overrideOpenAction = number(p, "Override Open Action");

    // The conversion options.
    r->outputFormat = number(p, "Output Format");
    r->filePerPage = number(p, "File Per Page");
    r->outputImages = number(p, "Output Images");
    r->outputText = number(p, "Output Text");
    r->includeCaptions = number(p, "Include Captions");
    r->preserveLineBreaks = number(p, "Preserve Line Breaks");
    r->complex = number(p, "Complex");
    r->imageFormat = number(p, "Image Format");
    r->renderRez = number(p, "Render Rez");
    r->ignoreText = number(p, "Ignore Text");
    r->illustrations = number(p, "Illustrations");
    r->xScale = number(p, "XScale");
    r->yScale = number(p, "YScale");
    r->scaleMode = flag(p, "Scale Mode");
    r->retainLayout = number(p, "Retain Layout");
    r->html40Tab = flag(p, "HTML 4.0 Tab.");
    r->pageHeader = number(p, "Page Header");
    r->pageFooter = number(p, "Page Footer");
    r->pageHeaderFile = stringOr(p, "Page Header File", "");
    r->pageFooterFile = stringOr(p, "Page Footer File", "");
    r->userDefinedStampsDir = stringOr(p, "User Defined Stamps Dir", "");
    r->hyperlinks = number(p, "Hyperlinks");
    r->bookmarks = number(p, "Bookmarks");
    r->addPageLinks = number(p, "Add Page links");
    // These may remain null, since no fallback follows; setText turns a null into an empty value
    // when the record is written.
    r->linkTextPrevious = olkPrefsGetIstr(p, S, "Link text for previous");
    r->linkTextFirst = olkPrefsGetIstr(p, S, "Link text for first");
    r->linkTextNext = olkPrefsGetIstr(p, S, "Link text for next");
    r->imageBordersInHtml = number(p, "Image borders in HTML");
    // An unset colour or image was once written as "(null)": it means none.
    for (auto [key, field] : {std::pair{"Background color in HTML", &r->backgroundColorInHtml},
                              std::pair{"Background image in HTML", &r->backgroundImageInHtml}}) {
        *field = stringOr(p, key, nullptr);
        // Emptied in place: the block stays owned by the record and is released as usual. A
        // missing key leaves the field null, so readers of these two fields must expect both null
        // and empty.
        if (*field && std::strcmp(*field, "(null)") == 0)
            (*field)[0] = 0;
    }
    r->pageBreaks = number(p, "Page Breaks");
    r->dehyphenation = number(p, "Dehyphenation");
    r->useThreadsIfFound = number(p, "Use Threads if Found");
    r->useFrames = number(p, "Use Frames");
    r->interpretAsBook = number(p, "Interpret as a book");
    r->characterEncoding = number(p, "Character Encoding");
    r->fontSizeLimit = number(p, "Font Size Limit");
    r->right2LeftReading = flag(p, "Right2Left Reading");
    // A missing text becomes an owned empty string, so the field is null only if that copy fails.
    r->pageBreakText = olkPrefsGetIstr(p, S, "PageBreakText");
    if (!r->pageBreakText)
        r->pageBreakText = istrdupc("");
    r->subfolder = flag(p, "Subfolder");
    r->imageSubfolder = flag(p, "ImageSubfolder");
    r->renderPage = flag(p, "RenderPage");
    r->opiNames = flag(p, "OPI Names");
    r->renderDepth = intOr(p, "Render Depth", 4);

    // The preference input map: the file's own font map sections.
    r->inputMap = olkInputMapCreate();
    // Without a map the rest of the read still goes on, and tembraPrefsWrite skips the map
    // sections.
    if (r->inputMap)
        olkInputMapRead(r->inputMap, p);

    r->redactColour = number(p, "Redact Colour");
    r->redactLabel = olkPrefsGetIstr(p, S, "Redact Label");
    r->jpegQuality = number(p, "JPEG Quality");
    r->numBatchPages = number(p, "Num Batch Pages");
    // intOr would not do here, as a stored 0 must also become 150 and not just a missing key.
    // Other values pass unchanged, negative ones included.
    if (r->numBatchPages == 0)
        r->numBatchPages = 150;
    r->updateCheck = number(p, "Update Check");
}

// Changes the prefs object only; the record is untouched. The key names are repeated from
// tembraPrefsRead, so a renamed key must be changed there, here and in the defaults, or the
// setting is lost between sessions.
void tembraPrefsWrite(const TembraPreferences* r, Prefs* p)
{
    setString(p, "Language", r->language);
    setString(p, "Ruler Units", r->rulerUnitsName);
    setString(p, "Para Units", r->paraUnitsName);
    setBool(p, "Hyphenation", r->hyphenation);
    setBool(p, "Ignore numbers", r->ignoreNumbers);
    setBool(p, "Ignore Uppercase", r->ignoreUppercase);
    setBool(p, "Ignore non latin", r->ignoreNonLatin);
    setBool(p, "Smart Quotes", r->smartQuotes);
    setBool(p, "Show Invisibles", r->showInvisibles);
    setBool(p, "Show Text Boxes", r->showTextBoxes);
    setBool(p, "Show Fields", r->showFields);
    setBool(p, "Show Outlines", r->showOutlines);
    setBool(p, "Show Changes", r->showChanges);
    setInt(p, "Change Colour", r->changeColour);
    setInt(p, "Default Tool", r->defaultTool);
    setBool(p, "Do Auto Save", r->doAutoSave);
    setInt(p, "Auto Save Interval", r->autoSaveInterval);
    setBool(p, "Word-wrap Single-Line Paras", r->wordWrapSingleLineParas);
    setBool(p, "Remove Redundant Clips", r->removeRedundantClips);
    setBool(p, "Subset Fonts", r->subsetFonts);
    setBool(p, "Ruler Visible", r->rulerVisible);
    setInt(p, "Add Quarn Info", r->addQuarnInfo);
    setInt(p, "Paste With Formatting", r->pasteWithFormatting);
    setInt(p, "Paste in Original Pos", r->pasteInOriginalPos);
    setBool(p, "Backup On Save", r->backupOnSave);
    setInt(p, "Search Bold Italic", r->searchBoldItalic);
    setString(p, "Charset File", r->charsetFile);
    setString(p, "Font Name", r->fontName);
    setString(p, "Font Size", r->fontSize);
    setString(p, "Text Plus Font Name", r->textPlusFontName);
    setString(p, "Text Plus Font Size", r->textPlusFontSize);
    setBool(p, "Include Cropped Text", r->includeCroppedText);
    setBool(p, "Detect Tabs", r->detectTabs);
    setBool(p, "Detect Bold", r->detectBold);
    setBool(p, "Detect Underlines", r->detectUnderlines);
    setBool(p, "Save as PDF 1.4", r->savePdf14);
    setBool(p, "Check for Overset", r->checkForOverset);
    setBool(p, "Overset Ask", r->oversetAsk);
    setBool(p, "Overset Remedy", r->oversetRemedy);
    // The paths as the record holds them: a relative name stays relative, a
    // chosen absolute path stays whole (the application stores the joined
    // paths back in their relative form).
    setString(p, "Trans XML Config", r->translationXmlConfig);
    setString(p, "Trans Text Config", r->translationTextConfig);
    setInt(p, "Default Zoom", r->defaultZoom);
    setInt(p, "Override Open Action", r->overrideOpenAction);

    setInt(p, "File Per Page", r->filePerPage);
    setInt(p, "Output Format", r->outputFormat);
    setInt(p, "Output Images", r->outputImages);
    setInt(p, "Output Text", r->outputText);
    setInt(p, "Include Captions", r->includeCaptions);
    setInt(p, "Preserve Line Breaks", r->preserveLineBreaks);
    setInt(p, "Complex", r->complex);
    setInt(p, "Image Format", r->imageFormat);
    setInt(p, "Ignore Text", r->ignoreText);
    setInt(p, "Illustrations", r->illustrations);
    setInt(p, "Render Rez", r->renderRez);
    setInt(p, "XScale", r->xScale);
    setInt(p, "YScale", r->yScale);
    // Stored as an integer, as is the HTML table option below, although both are read with flag();
    // the other flags go through setBool.
    setInt(p, "Scale Mode", r->scaleMode);
    setInt(p, "Retain Layout", r->retainLayout);
    setInt(p, "HTML 4.0 Tab.", r->html40Tab);
    setInt(p, "Page Header", r->pageHeader);
    setInt(p, "Page Footer", r->pageFooter);
    setString(p, "Page Header File", r->pageHeaderFile);
    setString(p, "Page Footer File", r->pageFooterFile);
    setString(p, "User Defined Stamps Dir", r->userDefinedStampsDir);
    setInt(p, "Hyperlinks", r->hyperlinks);
    setInt(p, "Bookmarks", r->bookmarks);
    setInt(p, "Add Page links", r->addPageLinks);
    setText(p, "Link text for previous", r->linkTextPrevious);
    setText(p, "Link text for first", r->linkTextFirst);
    setText(p, "Link text for next", r->linkTextNext);
    setInt(p, "Image borders in HTML", r->imageBordersInHtml);
    setString(p, "Background color in HTML", r->backgroundColorInHtml);
    setString(p, "Background image in HTML", r->backgroundImageInHtml);
    setInt(p, "Page Breaks", r->pageBreaks);
    setInt(p, "Dehyphenation", r->dehyphenation);
    setInt(p, "Use Threads if Found", r->useThreadsIfFound);
    setInt(p, "Use Frames", r->useFrames);
    setInt(p, "Interpret as a book", r->interpretAsBook);
    setInt(p, "Character Encoding", r->characterEncoding);
    // A limit of 0 is stored as 40, while the record keeps its 0. The value therefore becomes 40
    // at the next read of these prefs, not at once.
    setInt(p, "Font Size Limit", r->fontSizeLimit ? r->fontSizeLimit : 40);
    setBool(p, "Right2Left Reading", r->right2LeftReading);
    setText(p, "PageBreakText", r->pageBreakText);
    setBool(p, "Subfolder", r->subfolder);
    setBool(p, "ImageSubfolder", r->imageSubfolder);
    setBool(p, "RenderPage", r->renderPage);
    setBool(p, "OPI Names", r->opiNames);
    setInt(p, "Render Depth", r->renderDepth);
    // With no map, any font map sections already in the prefs are left as they are.
    if (r->inputMap)
        olkInputMapWrite(r->inputMap, p);
    setInt(p, "Redact Colour", r->redactColour);
    // A null label leaves the key's earlier value standing, unlike the texts written by setText.
    // To clear a stored label the record needs an empty string, not null.
    if (r->redactLabel)
        olkPrefsSetIstr(p, S, "Redact Label", r->redactLabel);
    setInt(p, "JPEG Quality", r->jpegQuality);
    setInt(p, "Num Batch Pages", r->numBatchPages);
    setInt(p, "Update Check", r->updateCheck);
}

// The position is the unit's index, which tembraPrefsGetUnits returns and tembraPrefsGetUnitCode
// switches on, so reordering breaks both. The last column is points per unit: a centimetre is 72 /
// 2.54 = 28.346457. A page of 612 by 792 points is 8.5 by 11 inches at 72 points each, printed by
// its format as "8.50 x 11.00 in".
const TembraUnit tembraUnits[kTembraUnitCount] = {
    {"Inches", "%.2f x %.2f in", "in", 72.0f},
    {"Centimeters", "%.2f x %.2f cm", "cm", 28.346457f},
    {"Millimeters", "%.1f x %.1f mm", "mm", 2.8346457f},
    {"Points", "%.0f x %.0f pts", "pts", 1.0f},
    {"Picas", "%.1f x %.1f picas", "picas", 12.0f},
};

// Returns an index into tembraUnits for the paragraph unit when para is nonzero, else the ruler
// unit. It can also change the record: a name that matches no entry exactly, case included, is
// replaced by the default, so pointers to the old name must not be kept across the call.
int tembraPrefsGetUnits(TembraPreferences* record, int para)
{
    // A reference to the field, so that the replacement below lands in the record.
    char*& name = para ? record->paraUnitsName : record->rulerUnitsName;
    // Indexes of Millimeters and Centimeters, the same defaults tembraPrefsRead falls back on.
    const int fallback = para ? 2 : 1;
    if (name)
        for (int i = 0; i < kTembraUnitCount; ++i)
            if (std::strcmp(name, tembraUnits[i].name) == 0)
                return i;
    // Missing or unknown: the default unit takes its place.
    char* replacement = copyText(tembraUnits[fallback].name, "prefs units");
    // The old name is released only once its replacement exists. When the copy fails the unknown
    // name stays, and the default index is returned all the same.
    if (replacement) {
        std::free(name);
        name = replacement;
    }
    return fallback;
}

// The code is the table index plus one: Centimeters at index 1 gives 2, Picas at index 4 gives 5.
// The lookup goes through tembraPrefsGetUnits, so an unknown name is replaced in the record here
// too.
int tembraPrefsGetUnitCode(TembraPreferences* record, int para)
{
    switch (tembraPrefsGetUnits(record, para)) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 5;
    default:
        // Points, index 3, arrives here.
        return 4;
    }
}

// The first column is matched against the record's language. Both Portuguese entries share one
// pattern file, so a file name does not identify a language. The null entry ends the table for a
// walk without a count and lies outside kTembraLanguageCount. Inserting a row shifts the indexes
// tembraPrefsGetLanguage returns.
const TembraLanguage tembraLanguages[kTembraLanguageCount + 1] = {
    {"bg", "hyph-bg.tex", "Bulgarian"},
    {"hr", "hyph-hr.tex", "Croation"},
    {"cs", "hyph-cs.tex", "Czech"},
    {"da", "hyph-da.tex", "Danish"},
    {"nl", "hyph-nl.tex", "Dutch"},
    {"en_GB", "hyph-en-gb.tex", "English (UK)"},
    {"en_US", "hyph-en-us.tex", "English (US)"},
    {"et", "hyph-et.tex", "Estonian"},
    {"fi", "hyph-fi.tex", "Finnish"},
    {"fr_FR", "hyph-fr.tex", "French"},
    {"de_DE", "hyph-de-1996.tex", "German"},
    {"hu", "hyph-hu.tex", "Hungarian"},
    {"is", "hyph-is.tex", "Icelandic"},
    {"ga", "hyph-ga.tex", "Irish"},
    {"it", "hyph-it.tex", "Italian"},
    {"pl", "hyph-pl.tex", "Polish"},
    {"pt_PT", "hyph-pt.tex", "Portugese"},
    {"pt_BR", "hyph-pt.tex", "Portugese (Brazilian)"},
    {"ro", "hyph-ro.tex", "Romanian"},
    {"ru", "hyph-ru.tex", "Russian"},
    {"sl", "hyph-sl.tex", "Slovene"},
    {"es", "hyph-es.tex", "Spanish"},
    {"sv", "hyph-sv.tex", "Swedish"},
    {"tr", "hyph-tr.tex", "Turkish"},
    {"uk", "hyph-uk.tex", "Ukrainian"},
    {"cy", "hyph-cy.tex", "Welsh"},
    {nullptr, nullptr, nullptr},
};

// Returns the table index, or -1 for a null record, an unset language or an unknown code; unlike
// the unit lookup it leaves the record alone. The match is exact: "en_GB" gives 5, while "fr"
// finds nothing because the table has "fr_FR". The entry handed out points into the static table
// and must not be freed.
int tembraPrefsGetLanguage(const TembraPreferences* record, const TembraLanguage** entry)
{
    // Cleared before any return, so a failed lookup never leaves the caller with an earlier entry.
    if (entry)
        *entry = nullptr;
    if (!record || !record->language)
        return -1;
    for (int i = 0; i < kTembraLanguageCount; ++i)
        if (std::strcmp(record->language, tembraLanguages[i].code) == 0) {
            if (entry)
                *entry = &tembraLanguages[i];
            return i;
        }
    return -1;
}

// Turns a position in the list into its resolution: index 3 gives 300. An index outside the list
// gives 0, which a caller must catch before dividing by the result.
int tembraResampleDpi(int index)
{
    static const int dpi[kTembraResampleCount] = {72, 100, 150, 300, 400, 600, 720, 800, 1200};
    return index >= 0 && index < kTembraResampleCount ? dpi[index] : 0;
}

// The text starts with a comma because it continues a longer description. Depths without a case,
// including 4, the default for "Render Depth", add nothing. That answer is a literal, so callers
// must not free the result.
const char* tembraDepthText(int depth)
{
    switch (depth) {
    case 1:
        return ipGStr(", bitmap rendering");
    case 2:
        return ipGStr(", dithered rendering");
    case 3:
        return ipGStr(", greyscale rendering");
    case 5:
        return ipGStr(", cmyk rendering");
    default:
        return "";
    }
}

// The accepted kinds are bare numbers, so renumbering the kinds elsewhere has to be carried into
// this test.
int tembraIsEpub(int kind)
{
    return kind == 5 || kind == 6;
}
