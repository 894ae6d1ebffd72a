// Preferences files: setting values and writing the file.
#include "global/files/prefs.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/text/istr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A folded output line of a value ends before the byte that would follow 77 bytes.
const size_t kFoldAt = 77;

// The value as the file holds it: UTF-8 with "\\\\", "\\;" and "\\001" for the
// backslash, ';' and the byte 0x01; line breaks of the value end output lines;
// long lines are folded with a backslash and a line feed, never inside a UTF-8
// character nor before a line break (the reader would swallow the break); a
// '#' that starts an output line is escaped so that it never reads as "#include".
std::string escapeValue(const char* utf8)
{
    std::string out;
    size_t lineBytes = 0;
    bool lineStart = false;
    for (const char* p = utf8; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n') {
            out += static_cast<char>(c);
            if (c == '\r' && p[1] == '\n')
                out += *++p;
            lineBytes = 0;
            lineStart = true;
            continue;
        }
        if (lineBytes >= kFoldAt && (c & 0xC0) != 0x80) {
            out += "\\\n";
            lineBytes = 0;
            lineStart = true;
        }
        const char* piece = nullptr;
        if (c == '\\')
            piece = "\\\\";
        else if (c == ';')
            piece = "\\;";
        else if (c == 0x01)
            piece = "\\001";
        else if (c == '#' && lineStart)
            piece = "\\#";
        if (piece) {
            out += piece;
            lineBytes += std::strlen(piece);
        } else {
            out += static_cast<char>(c);
            lineBytes++;
        }
        lineStart = false;
    }
    return out;
}

int buildText(const Prefs* prefs, std::string& out)
{
    char line[128];
    std::snprintf(line, sizeof line, "VERSION:%d\n\n", prefs->version);
    out += "ORLEC PREFS\n";
    out += "OWNER:";
    out += prefs->owner;
    out += "\n";
    out += line;
    for (const PrefsSection* s = prefs->sections; s; s = s->next) {
        out += "[";
        out += s->name;
        out += "]\n";
        for (const PrefsSectionEntry* e = s->entries; e; e = e->next) {
            out += e->key;
            out += " =";
            if (e->value && *e->value) {
                char* utf8 = istrtoUTF8Alloc(e->value);
                if (!utf8)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                out += escapeValue(utf8);
                std::free(utf8);
            }
            out += ";\n";
        }
        out += "[-- END --]\n\n";
    }
    return 0;
}

int setCopy(Prefs* prefs, const char* section, const char* key, IChar* value)
{
    if (!value)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return olkPrefsAddEntry(prefs, section, key, value);
}

} // namespace

int olkPrefsSetIstr(Prefs* prefs, const char* section, const char* key, const IChar* value)
{
    if (!value)
        return 0;
    return setCopy(prefs, section, key, istrdup(value));
}

int olkPrefsSetC(Prefs* prefs, const char* section, const char* key, const char* utf8)
{
    if (!utf8)
        return 0;
    return setCopy(prefs, section, key, utf8toistrAlloc(utf8));
}

int olkPrefsSetInt(Prefs* prefs, const char* section, const char* key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return setCopy(prefs, section, key, istrdupc(text));
}

int olkPrefsSetBool(Prefs* prefs, const char* section, const char* key, int value)
{
    return setCopy(prefs, section, key, istrdupc(value ? "true" : "false"));
}

int olkPrefsWrite(const Prefs* prefs, const char* path)
{
    if (!prefs)
        return 0;
    std::string text;
    try {
        if (int rc = buildText(prefs, text))
            return rc;
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Prefs text");
    }
    if (!path || !*path) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write prefs: %s", std::strerror(errno));
        return 0;
    }
    char tempPath[PATH_MAX + 16];
    FILE* f = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!f) {
        // Not being able to create the file is reported as an open failure.
        std::string message = olkGetErrorMessage();
        size_t cwd = message.rfind(" [CWD:");
        if (cwd != std::string::npos)
            message.resize(cwd);
        return OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "%s", message.c_str());
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int writeErrno = errno;
    int rc = olkFcloseReplace(f, tempPath, written);
    if (!written)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write file '%s': %s", path, std::strerror(writeErrno));
    return rc;
}
