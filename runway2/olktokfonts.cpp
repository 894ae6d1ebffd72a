// The fonts of tokenised text audited against a character set.
#include "runway2/olktokfonts.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfontlist.h"
#include "iptext.h"
#include "iptlselect.h"
#include "runway2/olkdoc.h"
#include "runway2/olkeditfind.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

// The context that ipTLSelectEnumChars hands to tokCollectFont. The search makes a fresh one for
// each match, so a font used by two matches is listed for both.
struct tokFonts {
    std::vector<IPFont*> fonts; // of this selection, in order, each once
};

int tokCollectFont(IPVisText* character, TLine*, int, void* context)
{
    auto* collected = static_cast<tokFonts*>(context);
    IPFont* font = ipTextGetFont(reinterpret_cast<IPVis*>(character));
    // Characters without a font are skipped. The linear search keeps the fonts in the order they
    // are first met, which a sorted set would lose.
    if (font && std::find(collected->fonts.begin(), collected->fonts.end(), font) == collected->fonts.end())
        collected->fonts.push_back(font);
    return 0;
}

// The name keys of the fonts, sorted, each once.
std::vector<std::string> tokNameKeys(const std::vector<IPFont*>& fonts)
{
    std::vector<std::string> keys;
    for (IPFont* font : fonts) {
        // Starting from an empty string keeps the key readable even if the call writes nothing
        // into it.
        char key[512] = "";
        ipFontGetNameKey(font, key);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    // unique drops only neighbouring equals, so the sort above must come first. Two font objects
    // with the same key leave one entry.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace

OLKTokFieldResult* olkDocCheckTokFieldFonts(OLKDoc* doc, const char* left, const char* right, int matchCase,
    const char* charSetPath, int checkStyles, int* error)
{
    if (error)
        *error = 0;
    if (!doc || !doc->ipDoc) {
        int rc = OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocCheckTokFieldFonts");
        if (error)
            *error = rc;
        return nullptr;
    }
    // Without both delimiters the pattern is one no text holds.
    std::string pattern = left && *left && right && *right ? std::string(left) + "*" + right : "$%^&";
    // If the conversion gives NULL, no find is created, so both failures end in the one branch
    // below.
    std::unique_ptr<IChar, decltype(&std::free)> wide(utf8toistrAlloc(pattern.c_str()), std::free);
    std::unique_ptr<OLKFind, decltype(&olkFindFree)> find(
        wide ? olkFindCreate(doc, wide.get(), matchCase, 0) : nullptr, olkFindFree);
    if (!find) {
        int rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (error)
            *error = rc;
        return nullptr;
    }
    olkFindSetWildcards(find.get(), 1);
    // Page indices count from 0: a document of 5 pages is searched from 0 to 4.
    olkFindSetPageRange(find.get(), 0, static_cast<int>(doc->pageCount) - 1);

    std::unique_ptr<OLKTokFieldResult> result(new (std::nothrow) OLKTokFieldResult);
    if (!result) {
        int rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "olkDocCheckTokFieldFonts");
        if (error)
            *error = rc;
        return nullptr;
    }
    std::vector<IPFont*> fonts;
    // The error state must be empty before the loop, since a NULL match means either the end or a
    // failure and only the error read afterwards tells them apart.
    olkClearError();
    while (TLSelection* match = olkFindNext(find.get())) {
        tokFonts used;
        ipTLSelectEnumChars(match, tokCollectFont, &used);
        // Only a repeat of the font added last is dropped here: matches set in A, A, B and A give
        // the list A, B, A.
        for (IPFont* font : used.fonts)
            if (fonts.empty() || fonts.back() != font)
                fonts.push_back(font);
        IChar* text = ipTLSelectGetUnicharStr(match);
        // A match whose text can't be read is still recorded, with an empty string, so texts holds
        // one entry per match.
        result->texts.push_back({text ? std::u16string(text) : std::u16string(), tokNameKeys(used.fonts)});
        std::free(text);
        std::free(match);
    }
    if (int rc = olkGetError()) {
        if (error)
            *error = rc;
        return nullptr;
    }
    // Nothing found is no failure: the caller gets NULL while *error stays 0.
    if (result->texts.empty())
        return nullptr;
    if (!fonts.empty()) {
        int auditError = 0;
        result->records = ipDocCheckFontsCharSets(doc->ipDoc, &result->recordCount, charSetPath, fonts.data(),
            static_cast<int>(fonts.size()), checkStyles, &auditError);
        // NULL records without an error mean the audit had nothing to report, and the result is
        // still returned with its texts.
        if (!result->records && auditError) {
            if (error)
                *error = auditError;
            return nullptr;
        }
    }
    return result.release();
}

// Takes back what olkDocCheckTokFieldFonts released to its caller. The records go first, because
// their count is stored in the result being deleted.
void olkTokFieldResultFree(OLKTokFieldResult* result)
{
    if (!result)
        return;
    ipFontAuditFree(result->records, result->recordCount);
    delete result;
}
