// quarntool: drives the libraries from the command line for tests, benchmarks
// and reviewers.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "quarn_build.h"

#include <cstdio>
#include <cstring>

namespace {

// Holds the table of subcommands and the entry point that dispatches to them. main deals with
// --version and --help itself, looks the first argument up in the table and passes the rest to
// toolRunCommand, which starts the libraries, runs the command and stops them again. The exit code
// travels back unchanged from the command to the shell. The remaining functions are the shared
// ways of reporting a failure, and their return values are meant to be returned directly by a
// command. A subcommand can be reached by name only once it has an entry here.
const ToolCommand kCommands[] = {
    {"strings", "<utf8-text>", cmdStrings},
    {"xml", "<file>", cmdXml},
    {"prefs", "<in.cfg> <out.cfg>", cmdPrefs},
    {"range", "\"<text>\" <page-count>", cmdRange},
    {"image-info", "<file>", cmdImageInfo},
    {"image-convert", "<in> <out.{bmp,jpg,png,tif}>", cmdImageConvert},
    {"tiff2pdf", "<in.tif> <out.pdf>", cmdTiff2Pdf},
    {"hyphenate", "<lang> <word>...", cmdHyphenate},
    {"spell", "<lang> <word>...", cmdSpell},
    {"dehyphenate", "<wordlist> <fragment> <next> [--spell]", cmdDehyphenate},
    {"tokens", "<file>", cmdTokens},
    {"decode", "<file> <FilterName>[,<FilterName>...] [<DecodeParms>]", cmdDecode},
    {"info", "<pdf> [--password P]", cmdInfo},
    {"object", "<pdf> <num> [--password P]", cmdObject},
    {"stream", "<pdf> <num> [--password P]", cmdStream},
    {"save",
        "<in> <out> [--password P] [--xref table|stream] [--encrypt none|rc4-40|rc4-128|aes-128|aes-256 --user U --owner O] "
        "[--no-print] [--no-copy] [--no-modify]",
        cmdSave},
    {"pages", "<pdf> [--password P]", cmdPages},
    {"render",
        "<pdf> <page|all> <out-prefix> [--dpi N] [--format png|ppm|tif|jpg|bmp] "
        "[--device rgb|rgba|gray|mono|dither|cmyk] [--band-kb N] [--stats] [--password P] "
        "[--annotations|--no-annotations] [--cmyk-profile default|<file.icc>]",
        cmdRender},
    {"fonts", "<pdf> [--password P] [--codes <obj>]", cmdFonts},
    {"annots", "<pdf> [--password P]", cmdAnnots},
    {"annot-drawing", "<pdf> <page> <annotation index> [--password P]", cmdAnnotDrawing},
    {"content", "<pdf> <index|all> [--password P]", cmdContent},
    {"edit-pages", "<in.pdf> <out.pdf> [--password P] <op>...", cmdEditPages},
    {"join", "<out.pdf> <in.pdf>... [--password P]", cmdJoin},
    {"portfolio",
        "<pdf> [--password P] [--add <file>]... [--delete <i>] [--move <i> before|after <j>] [--save <out.pdf>]",
        cmdPortfolio},
    {"portfolio-create", "<out.pdf> <cover.pdf> <file>...", cmdPortfolioCreate},
    {"tags", "<pdf> [--password P]", cmdTags},
    {"hit",
        "<pdf> <page> (<x> <y> | --points <file|-> | --grid <n> | --rect <l> <b> <r> <t>) [--scale S] "
        "[--password P]",
        cmdHit},
    {"images", "<pdf> [--password P] [--decode]", cmdImages},
    {"runway", "<pdf> [--features 0xHEX] [--limits <prefs.cfg>] [--password P]", cmdRunway},
    {"words", "<pdf> [<page>] [--features 0xHEX] [--stats-only] [--password P]", cmdWords},
    {"font-stats", "<pdf> [--password P]", cmdFontStats},
    {"regions", "<pdf> <page> [--features 0xHEX] [--password P]", cmdRegions},
    {"grid", "<pdf> <page> [--area <l> <b> <r> <t>] [--password P]", cmdGrid},
    {"page-table", "<pdf> <page> --style <style.cfg> [--pictures] [--password P]", cmdPageTable},
    {"layout", "<pdf> [<page>] [--features WORD|NAMES] [--text] [--paras] [--raw] [--password P]", cmdLayout},
    {"tables", "<pdf> <page> [--box <l> <b> <r> <t> [--flags <n>]]... [--password P]", cmdTables},
    {"convert",
        "<pdf> --style <style.cfg> [--pages <range>] [--features WORD|NAMES] [--limits <prefs>] "
        "[--wordlist <file>] [--wordmap <file>] [--css-dir <dir>] [--password P]",
        cmdConvert},
    {"image-extract", "<pdf> <object> <out.png|.tif|.jpg|.bmp|.ppm> [--password P] [--size WxH]", cmdImageExtract},
    {"text", "<pdf> [<index>] [--words] [--password P]", cmdText},
    {"font-program", "<pdf> <font-object-number>|all [--password P] [--names N]", cmdFontProgram},
    {"forms", "<pdf> [--password P] [--export fdf|xfdf|html <file> [--only <name>...|--except <name>...] [--no-push-buttons]] [--import <file.fdf> --save <out.pdf>] [--run <name> --save <out.pdf>]", cmdForms},
    {"glyph", "<pdf> <font-object-number> <code>|all [--password P] [--size PX [--mono] [--stroke R]] [--svg F] [--pgm F]",
        cmdGlyph},
    {"font-list", "[--rebuild] [--folders]", cmdFontList},
    {"font-find", "<name> [--bold] [--italic] [--chars]", cmdFontFind},
    {"doc-fonts", "<pdf> [--password P] [--ensure] [--no-system-fonts]", cmdDocFonts},
    {"outline",
        "<pdf> [--password P] [--add <title> <page> | --rename <n> <title> | --delete <n> | --move <n> after|under <m>]... "
        "[--save <out.pdf>]",
        cmdOutline},
    {"open-action", "<pdf> [--password P] [--set <page> <kind> <zoom> <mode> --save <out.pdf>]", cmdOpenAction},
    {"labels",
        "<pdf> [--password P] [--set <start> <style|-> <prefix|-> <St>]... [--delete <start>]... [--save <out.pdf>]",
        cmdLabels},
    {"boxes",
        "<pdf> [--password P] [--add <subtype> <range> <l> <b> <r> <t> [--iid <text>] [--dest <page> xyz|fitr|fit] "
        "[--target <uri-or-file>] --out <out.pdf>]",
        cmdBoxes},
    {"threads",
        "<pdf> [--password P] [--new <page> <l> <b> <r> <t> <title>] [--extend <i> <last-page>] "
        "[--delete-beads <i> <first> <last>] [--delete <i>] [--save <out.pdf>]",
        cmdThreads},
    {"respages", "<pdf> [--password P] [--set <file.pdf> | --remove] [--save <out.pdf>] [--extract <out.pdf>]",
        cmdResPages},
    {"colours", "<pdf> [--password P] [--bases]", cmdColours},
    {"text-outlines", "<in.pdf> <out.pdf> [--password P]", cmdTextOutlines},
    {"embed-font",
        "<in.pdf> <out.pdf> <font-file> [--index N] [--simple] [--subset TEXT | --text TEXT] [--no-subset] "
        "[--password P]",
        cmdEmbedFont},
    {"font-encoding", "<pdf> <font object> <code>=U+XXXX[,U+XXXX]... --out <out.pdf> [--password P]",
        cmdFontEncoding},
    {"font-replacements",
        "<pdf> [--add <font> <replacement>]... [--read <file>] [--write <file>] [--out <out.pdf>] [--password P]",
        cmdFontReplacements},
    {"char-image", "<pdf> <page> <font object> <code> <out.png> [--size S] [--password P]", cmdCharImage},
    {"font-audit", "<pdf> <charset.pdf> [--styles] [--report <out.html>] [--password P]", cmdFontAudit},
    {"token-fonts", "<pdf> <left> <right> <charset.pdf> [--styles] [--password P]", cmdTokenFonts},
    {"font-fix", "<pdf> <charset.pdf> <template.pdf> --out <out.pdf> [--password P]", cmdFontFix},
    {"edit", "<in.pdf> <script|-> [--out <out.pdf>] [--password P]", cmdEdit},
    {"sweep", "<pdf> [--password P] [--part read|draw|write] [--dpi N] [--font <file.ttf>] [--skip <command>]...",
        cmdSweep},
    {"batch", "(commands on standard input, one a line, arguments tab-separated)", cmdBatch},
    {"expand", "<pdf> \"<template>\" [--password P]", cmdExpand},
    {"links",
        "<pdf> [--password P]",
        cmdLinks},
    {"bookmarks",
        "<pdf> --style <style.cfg> [--synthetic] [--auto <out.pdf> [--first <page>]] [--password P]",
        cmdBookmarks},
    {"thread-text",
        "<pdf> <index> --style <style.cfg> [--password P]",
        cmdThreadText},
    {"epub",
        "<pdf> <out.epub> --style <style.cfg> [--threads] [--password P]",
        cmdEpub},
    {"render-area",
        "<pdf> <page> <out> [--area <l> <b> <r> <t>] [--dpi <n>] [--colour 1..5] "
        "[--format jpeg|png|tiff|mtiff|bmp] [--quality <q>] [--smooth <threshold>] [--render-text] [--password P]",
        cmdRenderArea},
    {"pictures",
        "<pdf> <page> <dir> [--style <style.cfg>] [--features WORD|NAMES] [--password P]",
        cmdPictures},
    {"fit-resolution",
        "<pdf> <page> <dpi> <colour>",
        cmdFitResolution},
    {"headers",
        "<pdf> [--password P] [--resize <l> <b> <r> <t> --place <n> --margins <v> <l> <r> --made <left> <top> "
        "--out <out.pdf>] [--fonts <font name> --text <text>... --out <out.pdf>]",
        cmdHeaders},
    {"header-split", "<text>", cmdHeaderSplit},
    {"resample",
        "<pdf> --out <out.pdf> [--colour <threshold>:<target>:<format>] [--grey ...] [--mono ...] [--to-grey] "
        "[--quality <q>] [--password P]",
        cmdResample},
    {"insert-image",
        "<pdf> <page> <image> --out <out.pdf> [--replace <n>] [--fit natural|fill|fit|stretch] [--halign L|C|R] "
        "[--valign B|C|T] [--keep-transform] [--data-only] [--password P]",
        cmdInsertImage},
    {"image-to-pdf", "<image> <template.pdf> <out.pdf>", cmdImageToPdf},
    {"place",
        "<pdf> <page> <src.pdf> <srcpage> --out <out.pdf> [--objects] [--fit none|cover|fit|stretch|tile] "
        "[--halign C|L|R] [--valign C|B|T] [--rotate <deg>] [--box crop|media|bleed|trim|contents] "
        "[--area <l> <b> <r> <t>] [--crop <l> <b> <r> <t>] [--opacity <o>] [--border <w>] [--no-enlarge] "
        "[--name <form>] [--password P]",
        cmdPlace},
    {"flight-check", "<pdf> [<translation.xml>] [--no-load] [--password P]", cmdFlightCheck},
    {"begin-edit", "<pdf> [<page>] [--out <out.pdf>] [--password P]", cmdBeginEdit},
    {"find",
        "<pdf> <pattern|-> [--case] [--whole] [--wild] [--fields] [--start <page>[:<box>:<char>]] [--range <a>-<b>] "
        "[--even|--odd] [--size <s>] [--font <family>] [--fill <colour>|--no-fill] [--stroke <colour>|--no-stroke] "
        "[--password P]",
        cmdFind},
    {"replace",
        "<pdf> <pattern> <replacement> --out <out.pdf> [find options] [--reflow text|line|para] [--redact] "
        "[--missing-format <fmt>] [--links] [--password P]",
        cmdReplace},
    {"translate",
        "<pdf> --export <file> [--config <cfg>] [--pages <a>-<b>] [--marked-only] [--no-header] "
        "[--out <saved.pdf>] [--password P] | <pdf> --import <file> [--text-config <cfg>] [--target <id>] "
        "[--reset-spacing] [--fallback-font <name>] --out <out.pdf> [--password P] | <pdf> --count "
        "[--pages <a>-<b>] [--textplus-only] [--password P]",
        cmdTranslate},
    {"stamp",
        "<out.pdf|out-folder> <in.pdf>... --item <spec> [--item <spec>]... [--bates-prefix <p>] [--bates-suffix <s>] "
        "[--digits <n>] [--start <n>] [--range <a>-<b>] [--filter even|odd] [--page-start <n>] "
        "[--date-format <fmt>] [--font <name>] [--password P]; <spec> is pos=<1-6>;text=<text>[;top=<m>]"
        "[;left=<m>][;bottom=<m>][;right=<m>][;format=<page-number format>][;fill=<colour>]",
        cmdStamp},
    {"update-fields", "<pdf> --out <out.pdf> [--range <a>-<b>]", cmdUpdateFields},
    {"font-preview",
        "<family> <dir> [--text <t>] [--size <s>] [--width <w> --height <h>] [--outline] [--example]",
        cmdFontPreview},
};

// The commands and their arguments, one per line.
void listCommands(std::FILE* out)
{
    // The stream is a parameter because the same list serves two cases: main sends it to stdout
    // when --help asks for it, and usage() sends it to stderr when the call was wrong. The
    // commands appear in table order, so moving an entry also moves its line in the help.
    std::fprintf(out, "usage: quarntool --version | --help | <command> [arguments] | <command> --help\ncommands:\n");
    for (const ToolCommand& c : kCommands)
        std::fprintf(out, "  %s %s\n", c.name, c.usage);
}

// A call the tool cannot take: the list on standard error, exit 2.
int usage()
{
    listCommands(stderr);
    return 2;
}

bool isHelp(const char* arg)
{
    // Exact match only. "-h" is not recognised: as the first argument it is looked up as a command
    // name, is not found, and ends in the list on stderr with exit code 2.
    return std::strcmp(arg, "--help") == 0;
}

} // namespace

int toolUsage(const ToolCommand& command)
{
    // The command passed in need not be the table's entry. cmdXml, cmdWords and cmdTranslate pass
    // a ToolCommand of their own, so their usage text exists twice: the table's copy is shown by
    // --help, their own after bad arguments. A change of options has to be made in both places.
    std::fprintf(stderr, "usage: quarntool %s %s\n", command.name, command.usage);
    return 2;
}

int toolLibraryError()
{
    // The message and the code are the calling thread's current error, so a command should call
    // this before anything that clears or replaces that error. cmdXml, for example, returns it
    // straight after the failed read. When the message is null or empty, the general text for the
    // code is printed instead, so the line does not end after the program name.
    const char* message = olkGetErrorMessage();
    std::fprintf(stderr, "quarntool: %s\n",
                 message && *message ? message : olkErrorCodeText(olkGetError()));
    return 1;
}

int toolCodedError()
{
    int code = olkGetError();
    const char* message = olkGetErrorMessage();
    // An error code of 0 is printed as 1, so a failure that set no code is not reported as "error
    // 0". The fallback text is still looked up with the original code, so in that case the number
    // printed and the code behind the text differ.
    std::fprintf(stderr, "quarntool: error %d: %s\n", code ? code : 1,
        message && *message ? message : olkErrorCodeText(code));
    return 1;
}

const ToolCommand* toolFindCommand(const char* name)
{
    // A linear search with an exact, case-sensitive comparison; the name must not be null. If two
    // entries shared a name the first would win. The result points into the static table, so it
    // stays valid for the whole run and must not be freed.
    for (const ToolCommand& c : kCommands)
        if (std::strcmp(name, c.name) == 0)
            return &c;
    return nullptr;
}

int toolRunCommand(const ToolCommand& command, int argc, char** argv)
{
    // If the start fails, neither the command nor olkGlobalTerm runs. The message is fixed text
    // rather than toolLibraryError(), so it does not depend on the error state of libraries that
    // did not start.
    if (!olkGlobalInit()) {
        std::fprintf(stderr, "quarntool: cannot start the libraries\n");
        return 1;
    }
    // The result is held so that the libraries are stopped after the command and before its code
    // is returned. A command therefore has to come back by returning: calling exit() inside it
    // would skip olkGlobalTerm. It must also release its library objects before it returns, as
    // cmdXml does with its tree.
    int rc = command.run(argc, argv);
    olkGlobalTerm();
    return rc;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "--version") == 0) {
        // Nothing may follow --version, so "--version x" gets the list and exit code 2. --help
        // below is more lenient and ignores whatever comes after it.
        if (argc != 2)
            return usage();
        std::printf("quarntool %s\n", QUARN_VERSION_TEXT);
        return 0;
    }
    // Help that was asked for is a success: it goes to stdout with exit code 0, whereas the same
    // list after a wrong call goes to stderr with 2. Scripts can tell the two apart by the code
    // alone.
    if (isHelp(argv[1])) {
        listCommands(stdout);
        return 0;
    }
    const ToolCommand* c = toolFindCommand(argv[1]);
    // An unknown name gets the full list, not the usage line of one command, since no command was
    // identified.
    if (!c)
        return usage();
    // "<command> --help" asks for the command's arguments; it never names a file.
    for (int i = 2; i < argc; i++) {
        // The scan covers all the remaining arguments, so "xml a.xml --help" prints the usage and
        // does not parse a.xml. It also catches --help where an option's value would stand, as in
        // "words a.pdf --password --help". It is done before toolRunCommand, so help works without
        // starting the libraries.
        if (isHelp(argv[i])) {
            std::printf("usage: quarntool %s %s\n", c->name, c->usage);
            return 0;
        }
    }
    // Drops the program name, so that argv[0] is the subcommand as ToolCommand::run expects. For
    // "quarntool xml a.xml" argc goes from 3 to 2 and the command sees {"xml", "a.xml"}, which is
    // why cmdXml tests for argc 2 and cmdTranslate starts reading at index 1.
    return toolRunCommand(*c, argc - 1, argv + 1);
}
