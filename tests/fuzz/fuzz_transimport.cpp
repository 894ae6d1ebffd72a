// Fuzz target: translated files read back for import. The input is the file:
// XML, or plain text with numbered codes and a font table when it holds the
// plain-text marker. Whatever it holds, the loader ends in a tree or an
// error, a loaded tree equals itself, the break tags only shorten the text,
// and the code scanner moves forward through the text.
#include "fuzz_support.h"
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/text/olkxml.h"
#include "ipd.h"
#include "ipdoc.h"
#include "iptltransimport.h"
#include "iptltranslate.h"
#include "platform/folders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The codes of the plain-text configuration, as its entries could be written.
struct FuzzTable {
    TransMarkup entries[TRANS_MARKUP_COUNT] = {};
    FuzzTable()
    {
        set(TRANS_PARA, u"{P", u"}");
        set(TRANS_FONT, u"{F", u"}");
        set(TRANS_BOLD, u"{B", u"}");
        set(TRANS_STORY, u"{S", u"");
        set(TRANS_DOC, u"{", u"}");
    }
    void set(int entry, const char16_t* prefix, const char16_t* suffix)
    {
        entries[entry].prefix = const_cast<IChar*>(reinterpret_cast<const IChar*>(prefix));
        entries[entry].suffix = const_cast<IChar*>(reinterpret_cast<const IChar*>(suffix));
    }
};

void checkCodes(const std::vector<char>& text)
{
    static FuzzTable table;
    const char* p = text.data();
    const char* end = text.data() + std::strlen(text.data());
    while (p < end) {
        const char* start = nullptr;
        const char* after = nullptr;
        int number = 0;
        if (ipTranslateFindNextCode(table.entries, p, &number, &start, &after) < 0)
            break;
        if (start < p || after <= start || after > end || number < 0)
            std::abort();
        p = after;
    }
}

void checkLoad(const uint8_t* data, size_t size)
{
    static IPDoc* doc = ipDocCreateEmpty();
    static const std::string folder = platformProgramDataFolder();
    std::string path = fuzzing::writeInput("translated.txt", data, size);
    if (!doc || path.empty())
        return;
    IPTranslate* context = ipTranslateBegin(doc, nullptr, (folder + "/transXML.cfg").c_str());
    if (!context)
        return;
    ipTranslateSetTextConfig(context, (folder + "/transText.cfg").c_str());
    char* text = nullptr;
    ezxml* root = loadTranslationXMLFile(path.c_str(), context, &text);
    if (root) {
        if (ipTranslateXmlCompare(root, root, 1, 0))
            std::abort();
        for (ezxml* story = ezxml_child(root, "STORY"); story; story = story->next)
            ipTranslateFindStoryById(story, "12");
        ezxml_free(root);
    }
    std::free(text);
    ipTranslateEnd(context);
    olkClearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OLKGlobal* global = olkGlobalInit();
    static int library = ipdInit();
    (void)global;
    (void)library;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    if (ipTranslateDecodeBreaks(text.data(), size) > size)
        std::abort();
    std::vector<char> codes(data, data + size);
    codes.push_back(0);
    checkCodes(codes);
    checkLoad(data, size);
    return 0;
}
