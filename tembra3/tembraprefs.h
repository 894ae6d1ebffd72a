// The process's one preferences record and its "PREFS" section: the defaults
// put into a fresh preferences object, the reader that fills the record from a
// loaded object and the writer that stores it back, and the small tables the
// GUI shares with the conversion engine (units, hyphenation languages,
// resampling resolutions).
//
// The record holds the conversion options and the run's working state first,
// the editor's preferences after them and the fields the application computes
// itself at the end. It is zero-filled before each load, so it holds only
// plain values, arrays and pointers. Strings read from the file are heap
// copies the record owns (tembraPrefsFreeStrings frees them).
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>
#include <cstdint>

struct Prefs;
struct InputMap;
struct OutputMap;
struct OLKBuffer;
struct OLKProgress;
struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct PicStyle;
struct Runway;

// The section of the preferences file that holds every key below.
constexpr const char* kTembraPrefsSection = "PREFS";
// Paths the record holds in place.
constexpr size_t kTembraPathBytes = 512;

// One row of the character encodings table.
struct TembraCharacterEncoding {
    IChar* displayName; // shown in the GUI
    char* encodingName; // for the converter ("UTF8", "WINDOWS-1252"...)
    char* charsetName; // for the HTML META line
    int number; // Windows character-set number (RTF code page)
};

// A colour as the application hands it to the PDF library: model 2 is RGB.
struct TembraColour {
    uint8_t model;
    uint8_t count;
    float components[3];
};

struct TembraPreferences {
    int loaded; // 1 once the application has finished loading

    // Conversion options ("PREFS" keys) and the run's working state.
    int includeCaptions; // "Include Captions"
    int complex; // "Complex"
    int outputText; // "Output Text"
    int outputFormat; // "Output Format": output kind 0 to 8 (9 during a table export)
    int filePerPage; // "File Per Page"
    int preserveLineBreaks; // "Preserve Line Breaks"
    int right2LeftReading; // "Right2Left Reading"
    int renderPage; // "RenderPage"
    int characterEncoding; // "Character Encoding": index into characterEncodings, -1 none
    TembraCharacterEncoding* characterEncodings; // built by the application at load
    int characterEncodingCount; // -1 when building the table failed
    int interpretAsBook; // "Interpret as a book"
    int outputImages; // "Output Images"
    int illustrations; // "Illustrations"
    int renderRez; // "Render Rez": index of the resampling resolution
    int ignoreText; // "Ignore Text"
    int imageFormat; // "Image Format": image kind 0 to 6
    char hyphenationDictionary[kTembraPathBytes];
    int xScale; // "XScale"
    int yScale; // "YScale"
    int scaleMode; // "Scale Mode"
    int renderDepth; // "Render Depth"
    int boxExport; // set by the image-box export
    int pageHeader; // "Page Header"
    int pageFooter; // "Page Footer"
    char* pageHeaderFile; // "Page Header File"
    char* pageFooterFile; // "Page Footer File"
    int hyperlinks; // "Hyperlinks"
    int bookmarks; // "Bookmarks"
    int opiNames; // "OPI Names"
    IChar* linkTextPrevious; // "Link text for previous"
    IChar* linkTextFirst; // "Link text for first"
    IChar* linkTextNext; // "Link text for next"
    int imageBordersInHtml; // "Image borders in HTML"
    char* backgroundColorInHtml; // "Background color in HTML"
    char* backgroundImageInHtml; // "Background image in HTML"
    int pageBreaks; // "Page Breaks"
    IChar* pageBreakText; // "PageBreakText"
    int dehyphenation; // "Dehyphenation"
    int useThreadsIfFound; // "Use Threads if Found"
    int useFrames; // "Use Frames"
    int addPageLinks; // "Add Page links"
    int fontSizeLimit; // "Font Size Limit"
    int firstPage; // run's page range, 0-based, inclusive
    int lastPage;
    char outputFolder[kTembraPathBytes];
    char destinationFolder[kTembraPathBytes + 4];
    int subfolder; // "Subfolder" (stored only)
    int imageSubfolder; // "ImageSubfolder"
    char outputFileName[kTembraPathBytes];
    char* extension;
    int threadCount;
    int retainLayout; // "Retain Layout"
    Runway* layoutEngine; // freed at exit with runwayFree
    int engineMadeByRun;
    OLKDoc* document;
    OLKPage* currentPage;
    OLKStyle* style;
    OutputMap* outputMap;
    InputMap* runInputMap; // the run's own font maps
    InputMap* inputMap; // the input map read from the preferences file
    PicStyle* pictureStyle;
    int progressMode; // 1 status line, 2 progress dialog
    OLKProgress* progress;
    float pageShare;
    float progressSpan;
    void* boxList; // the application's conversion boxes
    char* articleHeadingStart;
    char* articleHeadingEnd;
    int html40Tab; // "HTML 4.0 Tab."
    char* pageStartText;
    char* pageEndText;
    char* builtInFontsIndex; // "<program folder>/fonts/fonts.dir"
    char* builtInFontsDir; // "<program folder>/fonts"
    char wordMapPath[kTembraPathBytes]; // "<program folder>/wordmap.txt"

    // The editor's preferences.
    int backupOnSave; // "Backup On Save"
    char* language; // "Language" (may be NULL)
    char* rulerUnitsName; // "Ruler Units"
    char* paraUnitsName; // "Para Units"
    int hyphenation; // "Hyphenation"
    int ignoreNumbers; // "Ignore numbers"
    int ignoreUppercase; // "Ignore Uppercase"
    int ignoreNonLatin; // "Ignore non latin"
    int smartQuotes; // "Smart Quotes"
    int showInvisibles; // "Show Invisibles"
    int showChanges; // "Show Changes"
    int changeColour; // "Change Colour"
    int defaultTool; // "Default Tool"
    int showOutlines; // "Show Outlines" (read, then cleared)
    int showFields; // "Show Fields"
    int showTextBoxes; // "Show Text Boxes"
    int doAutoSave; // "Do Auto Save"
    int wordWrapSingleLineParas; // "Word-wrap Single-Line Paras"
    int removeRedundantClips; // "Remove Redundant Clips"
    int formatVisible; // cleared at each read
    int searchBoldItalic; // "Search Bold Italic"
    char* charsetFile; // "Charset File"
    char* userDefinedStampsDir; // "User Defined Stamps Dir"
    int subsetFonts; // "Subset Fonts" (always 1)
    int rulerVisible; // "Ruler Visible"
    int addQuarnInfo; // "Add Quarn Info"
    int autoSaveInterval; // "Auto Save Interval"
    char translationXmlConfig[kTembraPathBytes]; // "Trans XML Config"
    char translationTextConfig[kTembraPathBytes]; // "Trans Text Config"
    char* fontName; // "Font Name"
    char* fontSize; // "Font Size"
    char* textPlusFontName; // "Text Plus Font Name"
    char* textPlusFontSize; // "Text Plus Font Size"
    int includeCroppedText; // "Include Cropped Text"
    int detectBold; // "Detect Bold"
    int detectUnderlines; // "Detect Underlines"
    int detectTabs; // "Detect Tabs"
    int oversetAsk; // "Overset Ask"
    int savePdf14; // "Save as PDF 1.4"
    int checkForOverset; // "Check for Overset"
    int oversetRemedy; // "Overset Remedy"
    int defaultZoom; // "Default Zoom"
    int pasteWithFormatting; // "Paste With Formatting"
    int pasteInOriginalPos; // "Paste in Original Pos"
    int overrideOpenAction; // "Override Open Action"
    int redactColour; // "Redact Colour"
    IChar* redactLabel; // "Redact Label"
    int jpegQuality; // "JPEG Quality"
    int numBatchPages; // "Num Batch Pages"
    int updateCheck; // "Update Check"

    // Computed by the application; not keys of the file.
    char dataFilePath[4096]; // the product's data file
    int welcomeDocument; // show the welcome document at start-up
    TembraColour highlightColour;
    int exportKind; // 0 exporting pages, 1 exporting articles
    void* exportDocument; // the document being exported
    void** pendingAnnotations; // annotations made but not yet committed
    int pendingAnnotationCount;
    int icuEnabled; // always 0
    OLKBuffer* threadOutputBuffer; // article threads to output
};

// The conversion engine names the record by its leading part.
using TembraJob = TembraPreferences;

// Writes the defaults of a fresh preferences object into "PREFS".
void tembraPrefsSetDefaults(Prefs* prefs);
// Fills the record from a loaded preferences object; a missing key gives its default.
void tembraPrefsRead(TembraPreferences* record, const Prefs* prefs);
// Stores the record into a preferences object.
void tembraPrefsWrite(const TembraPreferences* record, Prefs* prefs);
// Frees the strings and the preference input map the record owns and clears them.
void tembraPrefsFreeStrings(TembraPreferences* record);

// Measurement units.
struct TembraUnit {
    const char* name;
    const char* sizeFormat; // "%.2f x %.2f in"
    const char* abbreviation;
    float pointsPerUnit;
};
constexpr int kTembraUnitCount = 5;
extern const TembraUnit tembraUnits[kTembraUnitCount];
// The index of "Ruler Units" (or "Para Units" when para is non-zero) in the
// units table; a missing name is set to the default, an unknown one replaced by it.
int tembraPrefsGetUnits(TembraPreferences* record, int para);
// The unit as the GUI's measurement controls code it: Inches 1, Centimeters 2,
// Millimeters 3, Picas 5, anything else (Points) 4.
int tembraPrefsGetUnitCode(TembraPreferences* record, int para);

// Whether an output kind writes an EPUB package (kinds 5 and 6).
int tembraIsEpub(int kind);

// Hyphenation languages: 26 rows and an empty one.
struct TembraLanguage {
    const char* code;
    const char* patternFile;
    const char* name;
};
constexpr int kTembraLanguageCount = 26;
extern const TembraLanguage tembraLanguages[kTembraLanguageCount + 1];
// The index of "Language" in the table (its row through entry), or -1.
int tembraPrefsGetLanguage(const TembraPreferences* record, const TembraLanguage** entry);

// Resampling resolutions by index (72 to 1200); 0 outside the table.
int tembraResampleDpi(int index);
constexpr int kTembraResampleCount = 9;
// ", bitmap rendering" and the like for a render depth; "" for others.
const char* tembraDepthText(int depth);
