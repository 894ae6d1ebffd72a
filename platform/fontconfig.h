// The system's own font list (fontconfig): installed faces, font folders,
// the families a name is bound to, and the best match for a name. Every call
// runs under one process-wide lock; fontconfig is first loaded when asked.
#pragma once
#include <string>
#include <vector>

struct PlatformFontFace {
    std::string file;
    std::string fullName; // empty when fontconfig knows none
    int index; // collection member
};

// The installed faces (named instances of variable fonts left out); false
// when fontconfig gives no list.
bool platformFontFaces(std::vector<PlatformFontFace>* faces);
// The font folders of the configuration (reading it builds no font cache).
std::vector<std::string> platformFontFolders();
// The families the configuration binds strongly to a family name, the name
// itself first; each once.
std::vector<std::string> platformFontAliases(const char* family);
// The family and file of the best installed match for a family name; false
// when fontconfig has none.
bool platformFontMatch(const char* family, std::string* matchedFamily, std::string* file);
// The installed scalable faces that show a character, best first, for a
// family asked in a style, with a generic family ("serif", "sans-serif",
// "monospace") behind it for names the configuration does not know:
// fontconfig's sorted answer with the faces whose character set lacks the
// character left out. At most max faces; empty when none.
std::vector<PlatformFontFace> platformFontsCovering(
    const char* family, bool bold, bool italic, const char* generic, unsigned character, size_t max);
// Whether the configuration draws text per sub-pixel (an RGB order in its
// default rules, the system's text-smoothing kind).
bool platformSubpixelText();
