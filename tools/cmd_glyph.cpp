// quarntool glyph <pdf> <font-object-number> <code>|all [--password P]
//                 [--size PX [--mono] [--stroke R]] [--svg F] [--pgm F]
//
// One line per code:
//   <code> glyph=<name>|gid:<n>|cid:<n>|none advance=<x>
//   bounds=<xmin>,<ymin>,<xmax>,<ymax>|empty contours=<n>
//   composite=<base>+<accent>|- presence=<n> ft=<n>|none [ink=<n>]
// Numbers are 1/1000 em: the outline made absolute for a one-character text
// object at the origin with the text matrix [1000 0 0 1000 0 0]. bounds are
// the tight bounds of the drawn lines and curves. "all" takes codes 0-255
// (Type 0 fonts: 0-65535) that select a glyph other than .notdef or 0.
// --size renders each glyph through FreeType at PX pixels per em and adds
// ink, the sum of its coverage (0-255); --pgm writes that bitmap (one code)
// as P5 PGM, top row first, 0 for full ink; --svg writes the outline (one
// code) as one SVG path, y up.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ipglyphlist.h"
#include "ipnametree.h"
#include "iprawfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns one character code of a PDF font object into a line of outline measurements, with optional
// SVG and PGM files. cmdGlyph checks the arguments, opens the document, finds the font and its
// program, and calls printCode for one code or for those that selects accepts. printCode fetches
// the outline, scales it to 1/1000 em and hands it to walkOutline, which fills a Walk using Box
// and the cubic helpers; with a size given it also renders the glyph through FreeType. One arena
// serves a whole run and is reset at the start of each printCode call, so nothing built in it may
// be kept from one code to the next.
struct Box {
    bool set = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y)
    {
        if (!set) {
            x0 = x1 = x;
            y0 = y1 = y;
            set = true;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// Where a curve coordinate's derivative is 0 inside (0, 1).
void cubicExtrema(double p0, double p1, double p2, double p3, std::vector<double>* ts)
{
    // The derivative divided by 3 is a*t^2 + b*t + c. Roots outside (0, 1) are returned too, so
    // callers have to filter them before evaluating the curve.
    double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    // With a near 0 the derivative is linear and the quadratic formula would divide by almost
    // nothing. For 0, 100, 100, 0: a = 0, b = -200, c = 100, so t = 0.5, where the curve reaches
    // 75. If b is near 0 as well, the coordinate has no isolated turning point and nothing is
    // added.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            ts->push_back(-c / b);
        return;
    }
    double d = b * b - 4 * a * c;
    if (d < 0)
        return;
    double s = std::sqrt(d);
    ts->push_back((-b + s) / (2 * a));
    ts->push_back((-b - s) / (2 * a));
}

// Evaluates the Bernstein form of a cubic for one coordinate; walkOutline calls it once for x and
// once for y at the same t to get a point on the curve.
double cubicAt(double p0, double p1, double p2, double p3, double t)
{
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Result of walkOutline. The box stays unset when nothing was drawn, which printCode reports as
// empty bounds, and svg holds the bare path data without any surrounding markup.
struct Walk {
    Box box;
    int contours = 0;
    std::string svg;
};

// Walks absolute segments: bounds of what is drawn, contours, SVG text.
Walk walkOutline(const IPFontPath* path)
{
    Walk w;
    // cx, cy is the current point; sx, sy is the start of the subpath, to which a close returns.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool pendingMove = false;
    char buf[200];
    for (auto* s = static_cast<const IPPathSegment*>(path->firstSegment); s; s = s->next) {
        int kind = IP_SEG_KIND(s->header), words = IP_SEG_WORDS(s->header);
        const float* d = s->data;
        switch (kind) {
        case IP_SEG_MOVETO:
            if (words < 2)
                break;
            cx = sx = d[0];
            cy = sy = d[1];
            // A move only announces a contour. It is counted, and its point enters the bounds,
            // once a line or curve follows, so a trailing or repeated move changes neither.
            pendingMove = true;
            std::snprintf(buf, sizeof buf, "M%.2f %.2f", cx, cy);
            w.svg += buf;
            break;
        case IP_SEG_LINETO:
        case IP_SEG_QUAD:
        case IP_SEG_CURVETO: {
            // Number of floats the segment must carry: one, two or three x y pairs. A shorter
            // segment is skipped whole and leaves the current point where it was.
            int need = kind == IP_SEG_LINETO ? 2 : kind == IP_SEG_QUAD ? 4 : 6;
            if (words < need)
                break;
            if (pendingMove) {
                w.contours++;
                pendingMove = false;
            }
            // The start point belongs to the drawn segment. Control points are not added, because
            // a curve need not reach them; only its ends and turning points count.
            w.box.add(cx, cy);
            if (kind == IP_SEG_LINETO) {
                std::snprintf(buf, sizeof buf, "L%.2f %.2f", d[0], d[1]);
            } else if (kind == IP_SEG_QUAD) {
                // Raised to a cubic for the extrema.
                double c1x = cx + 2.0 / 3 * (d[0] - cx), c1y = cy + 2.0 / 3 * (d[1] - cy);
                // For start 0, control 100, end 0 both cubic controls become 66.67, and the
                // turning point at t = 0.5 gives 50, as the quadratic does.
                double c2x = d[2] + 2.0 / 3 * (d[0] - d[2]), c2y = d[3] + 2.0 / 3 * (d[1] - d[3]);
                std::vector<double> ts;
                cubicExtrema(cx, c1x, c2x, d[2], &ts);
                for (double t : ts)
                    if (t > 0 && t < 1)
                        w.box.add(cubicAt(cx, c1x, c2x, d[2], t), cubicAt(cy, c1y, c2y, d[3], t));
                ts.clear();
                cubicExtrema(cy, c1y, c2y, d[3], &ts);
                for (double t : ts)
                    if (t > 0 && t < 1)
                        w.box.add(cubicAt(cx, c1x, c2x, d[2], t), cubicAt(cy, c1y, c2y, d[3], t));
                std::snprintf(buf, sizeof buf, "Q%.2f %.2f %.2f %.2f", d[0], d[1], d[2], d[3]);
            } else {
                std::vector<double> ts;
                // Both calls append to the same list. A turning point in x is added with its y as
                // well, which is harmless since any point on the curve lies within its true
                // bounds.
                cubicExtrema(cx, d[0], d[2], d[4], &ts);
                cubicExtrema(cy, d[1], d[3], d[5], &ts);
                for (double t : ts)
                    if (t > 0 && t < 1)
                        w.box.add(cubicAt(cx, d[0], d[2], d[4], t), cubicAt(cy, d[1], d[3], d[5], t));
                std::snprintf(buf, sizeof buf, "C%.2f %.2f %.2f %.2f %.2f %.2f", d[0], d[1], d[2], d[3], d[4], d[5]);
            }
            w.svg += buf;
            // The end point is the last pair of the segment: d[4], d[5] for a cubic, where need is
            // 6.
            cx = d[need - 2];
            cy = d[need - 1];
            w.box.add(cx, cy);
            break;
        }
        case IP_SEG_CLOSEPATH:
            // Drawing that goes on after a close without a new move starts from here and is not
            // counted as another contour.
            cx = sx;
            cy = sy;
            w.svg += "Z";
            break;
        default:
            break;
        }
    }
    return w;
}

// Parsed options. A size or stroke of 0 and a null path mean the option was not given; the paths
// point into argv and are not owned.
struct GlyphOptions {
    long size = 0;
    bool mono = false;
    double stroke = 0;
    const char* svg = nullptr;
    const char* pgm = nullptr;
};

// Values that would round to zero are replaced by 0 first, so -0.003 prints as "0.00" and not
// "-0.00".
std::string twoDecimals(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return buf;
}

// Writes to a neighbouring ".tmp" file and renames it into place, so a failed write does not leave
// a half-written file under the requested name.
bool writeFile(const char* path, const std::string& data)
{
    std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result matters because buffered data may only fail to reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Prints one code's line; false when a file could not be written.
bool printCode(IPDoc* doc, IPFont* font, IPRawFont* raw, int code, const GlyphOptions& o, OLKChain* arena)
{
    std::string line = std::to_string(code);
    bool type3 = raw && raw->type == IP_PROGRAM_TYPE3;
    char name[512];
    int id = 0;
    // Type 3 fonts skip the lookup and keep kind 0; their glyph name comes straight from the
    // font's name table. Otherwise kind tells whether name (1) or id (2 for a gid, 3 for a cid)
    // was filled in.
    int kind = type3 ? 0 : ipFontGetCharGlyph(doc, font, raw, code, font->encoding, name, sizeof name, &id);
    if (type3 && code < 256 && font->glyphNames[code])
        line += std::string(" glyph=") + font->glyphNames[code];
    else if (kind == 1)
        line += std::string(" glyph=") + name;
    else if (kind == 2)
        line += " glyph=gid:" + std::to_string(id);
    else if (kind == 3)
        line += " glyph=cid:" + std::to_string(id);
    else
        line += " glyph=none";
    // Must come before the new path is created, since that path is given this arena.
    olkChainReset(arena);
    IPFontPath* path = ipFontPathCreate(doc, arena);
    IPVisPath* outline = nullptr;
    IPMatrix m = {1000, 0, 0, 1000, 0, 0};
    if (path && !type3) {
        outline = ipFontGetCharPath(doc, nullptr, font, raw, path, code, font->encoding, IP_CHARPATH_NO_HINTS);
        IPMatrix fm;
        ipFontGetOutlineMatrix(font, raw, &fm);
        IPMatrix tm = {1000, 0, 0, 1000, 0, 0};
        // Glyph space goes through the font's outline matrix first and then the scale of 1000. If
        // the outline matrix scales by 0.001, m.a becomes 1 and an advance of 600 units prints as
        // 600.00.
        ipMatrixMultiply(&m, &fm, &tm);
        if (outline)
            ipFontPathConvertToAbsolute(path, &m, 0, 0);
    }
    // The x part of the transformed advance vector. The matrix's translation is left out because
    // an advance is a distance, not a position.
    double advance = path ? path->advanceX * m.a + path->advanceY * m.c : 0;
    line += " advance=" + twoDecimals(type3 ? 0 : advance);
    Walk w;
    if (outline)
        w = walkOutline(path);
    if (w.box.set)
        line += " bounds=" + twoDecimals(w.box.x0) + "," + twoDecimals(w.box.y0) + "," + twoDecimals(w.box.x1)
            + "," + twoDecimals(w.box.y1);
    else
        line += " bounds=empty";
    line += " contours=" + std::to_string(w.contours);
    int32_t* composite = path ? ipFontPathGetComposite(path) : nullptr;
    if (composite) {
        // The composite record holds glyph name indexes; an index without a name prints as "?".
        const char* base = ipGlyphNameFromIndex(composite[IP_COMPOSITE_BASE]);
        const char* accent = ipGlyphNameFromIndex(composite[IP_COMPOSITE_ACCENT]);
        line += std::string(" composite=") + (base ? base : "?") + "+" + (accent ? accent : "?");
    } else {
        line += " composite=-";
    }
    int presence = ipCharHasPath(font, code);
    // Drops any error the lookups left behind: a code without an outline is an ordinary result
    // here, reported in the line itself.
    olkClearError();
    line += " presence=" + std::to_string(presence);
    // -1 stands for no FreeType glyph and also turns off the rendering below.
    int ft = type3 ? -1 : ipFTGlyphForCode(font, code);
    line += ft < 0 ? " ft=none" : " ft=" + std::to_string(ft);
    // The path is finished with here: the bounds and SVG text were copied into w, and the
    // composite record has already been read.
    ipFontPathFree(path);
    bool ok = true;
    if (o.svg) {
        // The path is flipped by scale(1,-1), so the view box covers outline x from -500 to 2000
        // and y from -1000 to 1500.
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-500 -1500 2500 2500\">"
                          "<path transform=\"scale(1,-1)\" d=\"" + w.svg + "\"/></svg>\n";
        // The write stands left of && so that it is tried whatever ok already holds, while an
        // earlier failure is still remembered.
        ok = writeFile(o.svg, svg) && ok;
    }
    if (o.size > 0) {
        long ink = 0;
        FT_Face face = ipFTGetFontFace(doc, font);
        if (face && ft >= 0) {
            IPMatrix size = {static_cast<float>(o.size), 0, 0, static_cast<float>(o.size), 0, 0};
            ipFTSetSize(face, &size, static_cast<float>(o.size), 1);
            IPGlyphRequest request = {};
            request.code = static_cast<uint16_t>(code);
            request.glyph = ft;
            request.mono = o.mono;
            request.stroke = o.stroke > 0;
            // The radius is passed in 16.16 fixed point: 1.5 becomes 98304. The limit of 1000 set
            // by cmdGlyph keeps the product within 32 bits.
            request.strokeRadius = static_cast<int32_t>(o.stroke * 65536);
            uint8_t* bits = ipFTRenderGlyph(doc, face, font, &request, 1, 1);
            std::string pgm;
            if (bits) {
                pgm = "P5\n" + std::to_string(request.width) + " " + std::to_string(request.rows) + "\n255\n";
                // Rows are taken from the last to the first because PGM wants the top row first
                // and the bitmap's row 0 is the bottom one.
                for (int y = request.rows - 1; y >= 0; y--) {
                    const uint8_t* row = bits + static_cast<size_t>(y) * request.pitch;
                    for (int x = 0; x < request.width; x++) {
                        // Mono rows pack eight pixels a byte, highest bit leftmost: x = 10 reads
                        // byte 1 shifted right by 5, and a set bit is full ink. Grey rows hold 255
                        // for no ink, so a byte of 55 counts as coverage 200 and goes into the PGM
                        // as 55 again.
                        int coverage = o.mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : 255 - row[x];
                        ink += coverage;
                        pgm += static_cast<char>(255 - coverage);
                    }
                }
                // The bitmap belongs to the caller and is freed here, once its pixels have been
                // copied.
                std::free(bits);
            } else {
                // Without a bitmap a requested PGM is still written, with zero width and height,
                // and ink stays 0.
                pgm = "P5\n0 0\n255\n";
            }
            ipFTReleaseGlyph(face);
            if (o.pgm)
                ok = writeFile(o.pgm, pgm) && ok;
        } else if (o.pgm) {
            ok = writeFile(o.pgm, "P5\n0 0\n255\n") && ok;
        }
        line += " ink=" + std::to_string(ink);
    }
    std::printf("%s\n", line.c_str());
    return ok;
}

// Whether a code selects a glyph other than .notdef or 0.
bool selects(IPDoc* doc, IPFont* font, IPRawFont* raw, int code)
{
    if (raw->type == IP_PROGRAM_TYPE3) {
        // The name table is indexed only below 256. A Type 3 code counts only if its name also has
        // an entry in the font's CharProcs.
        const char* n = code < 256 ? font->glyphNames[code] : nullptr;
        IPDict* procs = ipType3GetCharProcs(raw);
        return n && std::strcmp(n, ".notdef") != 0 && procs && ipDictGetQuietStr(procs, n, -1);
    }
    char name[512];
    int id = 0;
    int kind = ipFontGetCharGlyph(doc, font, raw, code, font->encoding, name, sizeof name, &id);
    olkClearError();
    if (kind == 1)
        return std::strcmp(name, ".notdef") != 0;
    // Kinds 2 and 3 carry a number, and number 0 is the missing glyph, the counterpart of .notdef
    // among names.
    return kind != 0 && id != 0;
}

} // namespace

// Checks all arguments before the document is opened. Usage errors and clashing output paths end
// there; otherwise the callback's result becomes the exit code.
int cmdGlyph(int argc, char** argv)
{
    static const ToolCommand self = {"glyph",
        "<pdf> <font-object-number> <code>|all [--password P] [--size PX [--mono] [--stroke R]] [--svg F] [--pgm F]",
        cmdGlyph};
    char* rest[8];
    int restCount = 0;
    GlyphOptions o;
    // Words not recognised here, argv[0] and --password among them, are passed on in order to
    // toolParsePdfArgs. They share the eight slots of rest, and a ninth is a usage error.
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--size" || a == "--stroke" || a == "--svg" || a == "--pgm") {
            if (i + 1 >= argc)
                return toolUsage(self);
            const char* v = argv[++i];
            if (a == "--size") {
                if (!toolParseNumber(v, &o.size) || o.size <= 0 || o.size > 100000)
                    return toolUsage(self);
            } else if (a == "--stroke") {
                char* end = nullptr;
                o.stroke = std::strtod(v, &end);
                // Written as !(stroke > 0) so that NaN is refused along with zero, negative
                // numbers and empty text.
                if (!end || *end || !(o.stroke > 0) || o.stroke > 1000)
                    return toolUsage(self);
            } else if (a == "--svg") {
                o.svg = v;
            } else {
                o.pgm = v;
            }
        } else if (a == "--mono") {
            o.mono = true;
        } else if (restCount < 8) {
            rest[restCount++] = argv[i];
        } else {
            return toolUsage(self);
        }
    }
    const char* args[3] = {nullptr, nullptr, nullptr};
    const char* password = nullptr;
    if (!toolParsePdfArgs(restCount, rest, 3, args, &password))
        return toolUsage(self);
    // These three options only affect the rendered bitmap, which needs a size.
    if ((o.mono || o.stroke > 0 || o.pgm) && o.size <= 0)
        return toolUsage(self);
    long number = 0, code = 0;
    if (!toolParseNumber(args[1], &number) || number <= 0)
        return toolUsage(self);
    bool all = std::strcmp(args[2], "all") == 0;
    if (!all && (!toolParseNumber(args[2], &code) || code < 0 || code > 0xFFFF))
        return toolUsage(self);
    // With "all" each code would overwrite the same output file.
    if (all && (o.svg || o.pgm))
        return toolUsage(self);
    // An output path that clashes with the input PDF is refused before anything is read or
    // written.
    if (o.svg && toolOutputClashes(o.svg, {args[0]}))
        return 2;
    if (o.pgm && toolOutputClashes(o.pgm, {args[0]}))
        return 2;
    return toolWithPdf(args[0], password, [&](IPDoc* doc) {
        IPObj* value = toolResolveNumber(doc, number);
        if (!value)
            return toolLibraryError();
        IPObj* type = value->type == IPOBJ_DICT ? ipDictGetQuietStr(value->v.dict, "Type", IPOBJ_NAME) : nullptr;
        if (!type || !type->v.name || std::strcmp(type->v.name->text, "Font") != 0) {
            OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Object %ld is not a font dictionary", number);
            return toolLibraryError();
        }
        IPFont* font = ipDocGetFont(doc, value->v.dict, nullptr);
        if (!font)
            return toolLibraryError();
        // The font's own program is the fallback when no raw font can be had, and the error from
        // that attempt is cleared. raw may still be null: printCode accepts that, selects does
        // not, hence the check before the loop over all codes.
        IPRawFont* raw = ipFontGetRawFont(font);
        olkClearError();
        if (!raw)
            raw = font->program;
        OLKChain* arena = olkChainCreate(4096);
        if (!arena)
            return toolLibraryError();
        bool ok = true;
        if (!all) {
            ok = printCode(doc, font, raw, static_cast<int>(code), o, arena);
        } else if (raw) {
            IPObj* subtype = ipDictGetQuietStr(value->v.dict, "Subtype", IPOBJ_NAME);
            bool type0 = subtype && subtype->v.name && std::strcmp(subtype->v.name->text, "Type0") == 0;
            // Type 0 fonts are walked over the full two-byte range, other fonts over single bytes.
            int last = type0 ? 0xFFFF : 255;
            for (int c = 0; c <= last; c++)
                if (selects(doc, font, raw, c))
                    ok = printCode(doc, font, raw, c, o, arena) && ok;
        }
        olkChainFree(arena);
        if (!ok) {
            std::fprintf(stderr, "quarntool glyph: cannot write the output file\n");
            return 1;
        }
        return 0;
    });
}
