// quarntool font-encoding <pdf> <font object> <code>=U+XXXX[,U+XXXX]...
//     --out <out.pdf> [--password P]
// Reads the codes' texts into the thread's user character map for the font
// (as the font encoding dialog does), writes the map into the document (a new
// ToUnicode CMap, or a new Encoding with Differences) and saves. Prints
// "font <n>: tounicode" or "font <n>: differences". A code is decimal or
// 0x-hexadecimal (0-65535); a text holds 1-20 values U+0001-U+FFFF.
#include "tools/commands.h"
#include "tools/toolsupport.h"

#include "global/core/diag.h"
#include "global/maps/olkinputmap.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontencoding.h"
#include "iprawfont.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the command's words into a ToolEditJob holding one edit, which toolRunEditJob carries out.
// All words are parsed first, so a malformed code stops with the usage text before the job runs.
// The edit fills an input map under the font's name, lends it to the encoding update and notes
// which form was written. The edit and the printing callback share the locals number, codes and
// how by reference, so the job must run inside cmdFontEncoding, with the edit before the printing.
const ToolCommand kFontEncodingCommand = {"font-encoding",
    "<pdf> <font object> <code>=U+XXXX[,U+XXXX]... --out <out.pdf> [--password P]", cmdFontEncoding};

struct CodeText {
    IChar code;
    std::vector<IChar> text; // ends with 0
};

// Takes the whole text or nothing. Spaces and signs are refused first because strtoul would accept
// them, and "-1" would wrap round to a huge value. Eight characters in base 16 at most give
// FFFFFFFF, so strtoul cannot overflow.
bool parseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* out)
{
    if (text.empty() || text.size() > 8 || text.find_first_of(" +-") != std::string::npos)
        return false;
    char* end = nullptr;
    *out = std::strtoul(text.c_str(), &end, base);
    // end stops at the first character that is no digit of the base, so "12ab" in decimal fails
    // here.
    return end && !*end && *out <= max;
}

// "<code>=U+XXXX[,U+XXXX]..."
bool parseCodeText(const std::string& word, CodeText* out)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    std::string code = word.substr(0, eq);
    unsigned long value = 0;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails at the x.
    bool hex = code.size() > 2 && code[0] == '0' && (code[1] == 'x' || code[1] == 'X');
    if (!parseUnsigned(hex ? code.substr(2) : code, hex ? 16 : 10, 0xFFFF, &value))
        return false;
    out->code = static_cast<IChar>(value);
    // The added comma ends the last item too, so find always succeeds in the loop. "U+0066,U+0069"
    // gives two items, while an empty text or a trailing comma gives an empty item, which is
    // refused.
    std::string rest = word.substr(eq + 1) + ",";
    for (size_t at = 0; at < rest.size();) {
        size_t comma = rest.find(',', at);
        std::string item = rest.substr(at, comma - at);
        // Zero is refused because it ends the stored text. The count is tested before the push, so
        // the twentieth value is taken and the twenty-first is not.
        if (item.size() < 3 || (item.compare(0, 2, "U+") != 0 && item.compare(0, 2, "u+") != 0)
            || !parseUnsigned(item.substr(2), 16, 0xFFFF, &value) || value == 0 || out->text.size() >= 20)
            return false;
        out->text.push_back(static_cast<IChar>(value));
        at = comma + 1;
    }
    out->text.push_back(0);
    return true;
}

} // namespace

int cmdFontEncoding(int argc, char** argv)
{
    ToolEditJob job;
    job.codedErrors = true;
    std::vector<const char*> words;
    std::vector<CodeText> codes;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--out" && i + 1 < argc && !job.save) {
            job.save = argv[++i];
            continue;
        }
        if (word == "--save" || word.compare(0, 2, "--") == 0) {
            // Only --password reaches the shared reader, which moves i past what it takes. A
            // second --out, or one without a value, also lands here and is refused.
            if (word != "--password" || !toolTakeEditWord(job, argc, argv, &i))
                return toolUsage(kFontEncodingCommand);
            continue;
        }
        words.push_back(argv[i]);
    }
    long number = 0;
    if (words.size() < 3 || !job.save || !toolParseNumber(words[1], &number) || number <= 0)
        return toolUsage(kFontEncodingCommand);
    job.input = words[0];
    for (size_t i = 2; i < words.size(); i++) {
        CodeText c;
        if (!parseCodeText(words[i], &c))
            return toolUsage(kFontEncodingCommand);
        codes.push_back(c);
    }
    const char* how = "";
    job.edits.push_back([&](IPDoc* doc) {
        ipSetDefaultResourceFolders();
        toolUseInstalledFonts();
        IPFont* font = toolFontOfObject(doc, number);
        if (!font)
            return olkErrorOr(OLK_E_TYPE_CHECK);
        // Only the loading matters here, as font->program is read further down. A failure does not
        // stop the edit, and its error is cleared so that the olkGetError test after the update
        // does not see it.
        ipFontGetRawFont(font);
        olkClearError();
        char name[IP_FONT_NAME_SIZE];
        if (ipFontGetName(font, name, sizeof name) <= 0)
            return OLK_SET_ERROR(OLK_E_CANCEL, "Font %ld has no name", number);
        InputMap* map = olkInputMapCreate();
        if (!map)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        int rc = 0;
        for (const CodeText& c : codes)
            if (!rc)
                rc = olkInputMapSetChar(map, name, c.code, c.text.data(), nullptr);
        // Must be read before the update, which may itself add a ToUnicode entry.
        bool hadToUnicode = ipDictGetQuietStr(font->dict, "ToUnicode", -1) != nullptr;
        if (!rc) {
            // The map is lent for this one call and taken back before it is freed, so the setting
            // never points at freed memory.
            ipSetFontEncodingMap(map);
            rc = ipFontUpdateEncoding(doc, font);
            ipSetFontEncodingMap(nullptr);
        }
        olkInputMapFree(map);
        if (rc && !olkGetError())
            OLK_SET_ERROR(rc, "Nothing to map in font %ld", number);
        // Worked out from the font, not reported by ipFontUpdateEncoding, so it has to stay in
        // step with the choice made there. Without an earlier ToUnicode, a Type 1 or CFF program,
        // or no program, means differences.
        bool toUnicode = hadToUnicode || (font->program && font->program->type != IP_PROGRAM_TYPE1
            && font->program->type != IP_PROGRAM_TYPE1C);
        how = toUnicode ? "tounicode" : "differences";
        return rc;
    });
    return toolRunEditJob(kFontEncodingCommand, job, [&](IPDoc*) {
        std::printf("font %ld: %s\n", number, how);
        return 0;
    });
}
