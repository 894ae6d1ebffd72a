// The subcommands of quarntool. Each returns the process exit code:
// 0 success, 1 a library error (message printed), 2 bad usage.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ToolCommand {
    const char* name;
    const char* usage; // arguments after the name
    int (*run)(int argc, char** argv); // argv[0] is the subcommand name
};

// Prints "usage: quarntool <name> <usage>" to stderr and returns 2.
int toolUsage(const ToolCommand& command);
// The command of a name; NULL when there is none.
const ToolCommand* toolFindCommand(const char* name);
// Runs a command as the command line does (argv[0] its name): the libraries'
// global record started for it and stopped after it. Its exit code.
int toolRunCommand(const ToolCommand& command, int argc, char** argv);
// Prints the thread's error message to stderr and returns 1.
int toolLibraryError();
// The same as "quarntool: error <code>: <message>" (1), for the commands
// whose failures name their code.
int toolCodedError();

int cmdStrings(int argc, char** argv);
int cmdXml(int argc, char** argv);
int cmdPrefs(int argc, char** argv);
int cmdRange(int argc, char** argv);
int cmdDecode(int argc, char** argv);
int cmdTokens(int argc, char** argv);
int cmdHyphenate(int argc, char** argv);
int cmdSpell(int argc, char** argv);
int cmdImageInfo(int argc, char** argv);
int cmdImageConvert(int argc, char** argv);
int cmdTiff2Pdf(int argc, char** argv);
int cmdInfo(int argc, char** argv);
int cmdObject(int argc, char** argv);
int cmdStream(int argc, char** argv);
int cmdSave(int argc, char** argv);
int cmdPages(int argc, char** argv);
int cmdFonts(int argc, char** argv);
int cmdContent(int argc, char** argv);
int cmdEditPages(int argc, char** argv);
int cmdJoin(int argc, char** argv);
int cmdPortfolio(int argc, char** argv);
int cmdPortfolioCreate(int argc, char** argv);
int cmdTags(int argc, char** argv);
int cmdHit(int argc, char** argv);
int cmdImages(int argc, char** argv);
int cmdImageExtract(int argc, char** argv);
int cmdInsertImage(int argc, char** argv);
int cmdImageToPdf(int argc, char** argv);
int cmdText(int argc, char** argv);
int cmdFontProgram(int argc, char** argv);
int cmdForms(int argc, char** argv);
int cmdGlyph(int argc, char** argv);
int cmdFontList(int argc, char** argv);
int cmdFontFind(int argc, char** argv);
int cmdRender(int argc, char** argv);
int cmdAnnots(int argc, char** argv);
int cmdOutline(int argc, char** argv);
int cmdOpenAction(int argc, char** argv);
int cmdLabels(int argc, char** argv);
int cmdThreads(int argc, char** argv);
int cmdResPages(int argc, char** argv);
int cmdColours(int argc, char** argv);
int cmdTextOutlines(int argc, char** argv);
int cmdDocFonts(int argc, char** argv);
int cmdEmbedFont(int argc, char** argv);
int cmdEdit(int argc, char** argv);
int cmdSweep(int argc, char** argv);
int cmdBatch(int argc, char** argv);
int cmdRunway(int argc, char** argv);
int cmdDehyphenate(int argc, char** argv);
int cmdWords(int argc, char** argv);
int cmdFontStats(int argc, char** argv);
int cmdRegions(int argc, char** argv);
int cmdGrid(int argc, char** argv);
int cmdPageTable(int argc, char** argv);
int cmdLayout(int argc, char** argv);
int cmdConvert(int argc, char** argv);
int cmdTables(int argc, char** argv);
int cmdResample(int argc, char** argv);
int cmdBoxes(int argc, char** argv);
int cmdExpand(int argc, char** argv);
int cmdLinks(int argc, char** argv);
int cmdBookmarks(int argc, char** argv);
int cmdThreadText(int argc, char** argv);
int cmdEpub(int argc, char** argv);
int cmdRenderArea(int argc, char** argv);
int cmdPictures(int argc, char** argv);
int cmdFitResolution(int argc, char** argv);
int cmdHeaders(int argc, char** argv);
int cmdHeaderSplit(int argc, char** argv);
int cmdPlace(int argc, char** argv);
int cmdFlightCheck(int argc, char** argv);
int cmdBeginEdit(int argc, char** argv);
int cmdFind(int argc, char** argv);
int cmdReplace(int argc, char** argv);
int cmdTranslate(int argc, char** argv);
int cmdAnnotDrawing(int argc, char** argv);
int cmdFontEncoding(int argc, char** argv);
int cmdFontReplacements(int argc, char** argv);
int cmdCharImage(int argc, char** argv);
int cmdFontAudit(int argc, char** argv);
int cmdTokenFonts(int argc, char** argv);
int cmdFontFix(int argc, char** argv);
int cmdStamp(int argc, char** argv);
int cmdUpdateFields(int argc, char** argv);
int cmdFontPreview(int argc, char** argv);

// Shared by the commands that read a PDF: the arguments other than
// "--password P" go to args (at most `positional`; 1 when there are exactly
// that many); toolWithPdf starts the library, opens the PDF with the password
// as the thread's user password, runs the job on it (the job returns the exit
// code: 0, or toolLibraryError()'s), then frees the document and stops the
// library; an open that fails prints the library's message. The object of a
// number with the generation its cross-reference entry gives; the decoded
// length of a stream (its data written to stdout when asked), -1 with the
// error; a decimal number (1 when the whole text is one).
struct IPDoc;
struct IPObj;
struct IPStream;
int toolParsePdfArgs(int argc, char** argv, int positional, const char** args, const char** password);
int toolWithPdf(
    const char* path, const char* password, const std::function<int(IPDoc*)>& job, bool codedErrors = false);
IPObj* toolResolveNumber(IPDoc* doc, long number);
long long toolDecodeStream(IPStream* stream, int toStdout);
int toolParseNumber(const char* text, long* out);

// Commands that write files: whether two paths name one file (an existing
// file by its device and inode, else by its spelling), and whether an output
// names one of the inputs (a message is printed; the command exits 2).
int toolSameFile(const char* a, const char* b);
int toolOutputClashes(const char* output, const std::vector<const char*>& inputs);
// Saves an edited document as the editor does: with its private editing data,
// or without them when final. 0 or the library's error.
int toolSaveEdited(const char* output, IPDoc* doc, bool final = false);

// The annots lines of a page's annotation items (one JSON object a line, as
// quarntool annots prints them), appended to out; pageIndex is the "page".
struct IPPage;
void toolAnnotLines(IPPage* page, int pageIndex, std::string& out);
