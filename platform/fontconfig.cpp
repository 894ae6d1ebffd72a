// fontconfig behind one lock: the configuration (folders and aliases) is
// read on first use, its font list built only when faces or matches are asked.
#include "platform/fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <strings.h>

namespace {

// Guards the two pointers and the fontconfig calls. It is not recursive: the public functions take
// it, and the configuration helpers below expect it to be held already.
std::mutex g_lock;
FcConfig* g_config = nullptr; // the configuration, read on first use
// An alias of g_config, not a second configuration, so release destroys g_config alone and clears
// both.
FcConfig* g_fonts = nullptr; // the same once its font list is built

// At exit the configurations go, and fontconfig's own state with them.
void release()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_config)
        FcConfigDestroy(g_config);
    g_config = g_fonts = nullptr;
    FcFini();
}

void releaseAtExit()
{
    // Guarded by g_lock, which the caller holds. It keeps release registered once even when
    // loading fails and configOnly comes here again.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(release);
    }
}

FcConfig* configOnly()
{
    if (!g_config) {
        releaseAtExit();
        // Loads the rules without scanning the font folders. A null result is not remembered, so
        // the next call tries again.
        g_config = FcInitLoadConfig();
    }
    return g_config;
}

// The configuration read once serves both: its font list is built on the
// first question about faces.
FcConfig* configWithFonts()
{
    if (!g_fonts) {
        // If building the list fails, g_fonts stays null and the next question about faces tries
        // again, while configOnly can still serve folders and aliases.
        FcConfig* config = configOnly();
        if (config && FcConfigBuildFonts(config))
            g_fonts = config;
    }
    return g_fonts;
}

const char* text(const FcChar8* s)
{
    return reinterpret_cast<const char*>(s);
}

// The face a pattern names: its file, collection member and full name;
// false without a file, and for the named instances of a variable font,
// which share the file of the font itself.
bool faceOf(FcPattern* p, PlatformFontFace* face)
{
    FcChar8* file = nullptr;
    FcChar8* full = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // fontconfig keeps the collection member in the low 16 bits of the index and a named instance
    // above them: member 1 is 1, while instance 2 of member 0 is 131072 and is refused. A pattern
    // without an index counts as member 0.
    if (index < 0 || index >= 65536)
        return false;
    // The strings belong to the pattern, so the face takes copies that outlive it.
    face->file = text(file);
    face->fullName.clear();
    if (FcPatternGetString(p, FC_FULLNAME, 0, &full) == FcResultMatch && full)
        face->fullName = text(full);
    face->index = index;
    return true;
}

} // namespace

// Lists with an empty pattern, which every font matches. Faces are appended to what the vector
// holds, and a false return leaves it untouched.
bool platformFontFaces(std::vector<PlatformFontFace>* faces)
{
    std::lock_guard<std::mutex> hold(g_lock);
    FcConfig* config = configWithFonts();
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    // The finished list does not need the object set or the pattern, so both go here whether or
    // not the listing worked.
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    if (!set)
        return false;
    for (int i = 0; i < set->nfont; i++) {
        PlatformFontFace face;
        if (faceOf(set->fonts[i], &face))
            faces->push_back(std::move(face));
    }
    FcFontSetDestroy(set);
    return true;
}

std::vector<std::string> platformFontFolders()
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> folders;
    FcConfig* config = configOnly();
    if (!config)
        return folders;
    if (FcStrList* list = FcConfigGetFontDirs(config)) {
        // Each name belongs to the list and must be copied before FcStrListDone.
        while (FcChar8* dir = FcStrListNext(list))
            folders.emplace_back(text(dir));
        FcStrListDone(list);
    }
    return folders;
}

// Puts the name into a pattern, lets the configuration's rules edit it and reads the family values
// back. A null or empty name, or no configuration, gives an empty list without even the name
// itself.
std::vector<std::string> platformFontAliases(const char* family)
{
    std::vector<std::string> out;
    if (!family || !*family)
        return out;
    std::lock_guard<std::mutex> hold(g_lock);
    FcConfig* config = configOnly();
    FcPattern* pattern = config ? FcPatternCreate() : nullptr;
    if (!pattern)
        return out;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcValue value;
    FcValueBinding binding;
    // Compares without regard to case and keeps the first spelling: Arial followed by ARIAL stays
    // one entry.
    auto add = [&](const char* name) {
        for (const std::string& s : out)
            if (strcasecmp(s.c_str(), name) == 0)
                return;
        out.emplace_back(name);
    };
    add(family);
    // Walks the family values until the index runs past the last one. Weakly bound values are
    // passed over, as they are looser fallbacks rather than equals of the name.
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; i++)
        if (binding == FcValueBindingStrong && value.type == FcTypeString)
            add(text(value.u.s));
    FcPatternDestroy(pattern);
    return out;
}

// fontconfig answers with the nearest font, which may belong to quite another family, so
// matchedFamily lets the caller compare. Either output may be null, and one for which the match
// has no value keeps what it held.
bool platformFontMatch(const char* family, std::string* matchedFamily, std::string* file)
{
    if (!family || !*family)
        return false;
    std::lock_guard<std::mutex> hold(g_lock);
    FcConfig* config = configWithFonts();
    FcPattern* pattern = config ? FcPatternCreate() : nullptr;
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // FcFontMatch expects both substitutions beforehand: the configuration's rules, then defaults
    // for the properties still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* value = nullptr;
    if (matchedFamily && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
        *matchedFamily = text(value);
    if (file && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch && value)
        *file = text(value);
    FcPatternDestroy(match);
    return true;
}

// Describes the wanted face as a pattern, has fontconfig sort the fonts by closeness and filters
// the result, because the sort weighs the properties but does not demand them. max counts accepted
// faces, so rejected ones do not use it up; 0 gives an empty list.
std::vector<PlatformFontFace> platformFontsCovering(
    const char* family, bool bold, bool italic, const char* generic, unsigned character, size_t max)
{
    std::vector<PlatformFontFace> out;
    std::lock_guard<std::mutex> hold(g_lock);
    FcConfig* config = configWithFonts();
    FcPattern* pattern = config ? FcPatternCreate() : nullptr;
    if (!pattern)
        return out;
    if (family && *family)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Added after the family, so it ranks behind it.
    if (generic && *generic)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (FcCharSet* wanted = FcCharSetCreate()) {
        FcCharSetAddChar(wanted, character);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        // The pattern holds its own reference to the character set.
        FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse asks for the untrimmed list: trimming drops fonts that add no new characters to
    // those before them, although they may well show this one.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set)
        return out;
    for (int i = 0; i < set->nfont && out.size() < max; i++) {
        FcPattern* p = set->fonts[i];
        FcCharSet* has = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &has) != FcResultMatch || !has || !FcCharSetHasChar(has, character))
            continue;
        // A face that says it is not scalable is dropped; one that does not say is kept.
        if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
            continue;
        PlatformFontFace face;
        if (faceOf(p, &face))
            out.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
    return out;
}

// Asks with an empty pattern, so the rules that apply to no particular font decide. A missing,
// unknown or none value gives false, and a sub-pixel order gives true.
bool platformSubpixelText()
{
    std::lock_guard<std::mutex> hold(g_lock);
    FcConfig* config = configOnly();
    FcPattern* pattern = config ? FcPatternCreate() : nullptr;
    if (!pattern)
        return false;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    int rgba = FC_RGBA_UNKNOWN;
    bool subpixel = FcPatternGetInteger(pattern, FC_RGBA, 0, &rgba) == FcResultMatch && rgba != FC_RGBA_UNKNOWN
        && rgba != FC_RGBA_NONE;
    FcPatternDestroy(pattern);
    return subpixel;
}
