// A CFF program read into plain tables for conversion (the CID-keyed CFF
// writer): its INDEXes as byte strings, its Top and Private DICTs as operator
// tables, its charset and encoding. The INDEX offset sizes are kept for
// reference only; the writer chooses its own from the data it writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct IPDoc;
struct IPFont;
struct IPStream;

// DICT operators: 0-21 as themselves, the escaped ones as 1200 + the second byte.
enum {
    IP_CFF_OP_NOTICE = 1,
    IP_CFF_OP_FONTBBOX = 5,
    IP_CFF_OP_BLUEVALUES = 6,
    IP_CFF_OP_OTHERBLUES = 7,
    IP_CFF_OP_FAMILYBLUES = 8,
    IP_CFF_OP_FAMILYOTHERBLUES = 9,
    IP_CFF_OP_STDHW = 10,
    IP_CFF_OP_STDVW = 11,
    IP_CFF_OP_CHARSET = 15,
    IP_CFF_OP_ENCODING = 16,
    IP_CFF_OP_CHARSTRINGS = 17,
    IP_CFF_OP_PRIVATE = 18,
    IP_CFF_OP_SUBRS = 19,
    IP_CFF_OP_DEFAULTWIDTHX = 20,
    IP_CFF_OP_NOMINALWIDTHX = 21,
    IP_CFF_OP_FONTMATRIX = 1207,
    IP_CFF_OP_ROS = 1230,
};

// A DICT: each operator with its operands as read (a delta array stays as
// written; the writer adds nothing to it).
typedef std::map<int, std::vector<double>> IPCFFDict;

struct IPType1CFontFile {
    uint8_t headerOffSize = 0;
    std::vector<std::string> names;
    int nameOffSize = 0;
    int fontIndex = 0; // the Name INDEX entry read
    IPCFFDict topDict;
    int topDictOffSize = 0;
    std::vector<std::string> strings;
    int stringOffSize = 0;
    std::vector<std::string> globalSubrs;
    int globalSubrOffSize = 0;
    int numCharStrings = 0;
    int encodingKind = 0; // 0 Standard, 1 Expert, 2 custom
    std::vector<int> encoding; // custom: code to glyph (0 none), 256 entries
    std::vector<int> charset; // glyph to SID (CID for CID-keyed programs)
    std::vector<std::string> charStrings;
    int charStringsOffSize = 0;
    IPCFFDict privateDict;
    std::vector<std::string> localSubrs;
    int localSubrOffSize = 0;
};

// Reads CFF bytes; baseFont (may be NULL) chooses the Name INDEX entry (as
// written, else without subset tags, else the first). NULL with the error
// (11 bad offset size, 19 inconsistent offsets, 36 damaged data).
IPType1CFontFile* ipType1cLoadFontFileBytes(const uint8_t* data, size_t size, const char* baseFont);
// The same over a CFF program stream's decoded data (read whole, within 64 MiB).
IPType1CFontFile* ipType1cLoadFontFile(IPDoc* doc, IPStream* stream, IPFont* font);
void ipType1CFontFileFree(IPType1CFontFile* file);
// A DICT's bytes parsed; isPrivate starts from the Private defaults, else
// from the Top defaults. false on damaged operands.
bool ipType1CParseDictRaw(const uint8_t* data, size_t length, int isPrivate, IPCFFDict* out);
// The name of a string id (standard or the font's own); empty when out of range.
std::string ipType1CStringOf(const IPType1CFontFile* file, int sid);
