// The spelling checker over GNU Aspell: one shared, reference-counted checker
// per process, with the program's skip rules, an ignore-all list and a
// replace-all list.
#include "global/language/spellcheck.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olkbuffer.h"
#include "global/language/olkaspellapi.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The process slot: the shared checker and what it was made from.
struct Slot {
    // Held by create, release and free, so the slot's fields change together. The functions that
    // check or add words do not take it.
    std::mutex mutex;
    SpellChecker* checker = nullptr;
    std::string programFolder;
    std::string personalFolder;
    std::string language;
    // -1 means that no owner is recorded.
    int ownerStamp = -1;
};

Slot& slot()
{
    // The initialisation of a function-local static runs once even when several threads get here
    // first together.
    static Slot* s = new Slot; // never destroyed: checkers may be released late in the exit
    return *s;
}

// An empty folder gives the bare name, a relative path, rather than "/name" at the root. "/a" and
// "/a/" both give "/a/Data" for "Data".
std::string join(const std::string& folder, const char* name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Saves the checker's word lists; 0, or 22 with Aspell's message.
int saveWordLists(SpellChecker* checker)
{
    // A failure is read from the speller's error number, not from the call's own result.
    aspell_speller_save_all_word_lists(checker->speller);
    if (aspell_speller_error_number(checker->speller) != 0)
        return OLK_SET_ERROR(
            OLK_E_WRITE_FAILED, "Save of Word List Failed - %s\n", aspell_speller_error_message(checker->speller));
    // Cleared only after a successful save. When a save fails the flag keeps its value, so pending
    // changes are tried again in deleteChecker.
    checker->unsaved = 0;
    return 0;
}

void deleteChecker(SpellChecker* checker)
{
    if (!checker)
        return;
    // A holder can still add words after the slot has saved and given up its reference, so the
    // last release has to save them. The result is ignored, and the deletion goes on after a
    // failed save.
    if (checker->unsaved && checker->speller)
        saveWordLists(checker);
    if (checker->speller)
        delete_aspell_speller(checker->speller);
    // Only the first replaceCount entries of the two arrays own strings.
    for (int i = 0; i < checker->replaceCount; ++i) {
        std::free(checker->replaceWords[i]);
        std::free(checker->replaceWith[i]);
    }
    olkBufferFree(checker->ignoreAll);
    std::free(checker);
}

// The decrement returns the new count, so exactly one caller sees 0 and deletes. Both callers hold
// the slot's mutex, which means the final save runs under it too.
void dropReference(SpellChecker* checker)
{
    if (checker && __atomic_sub_fetch(&checker->references, 1, __ATOMIC_ACQ_REL) == 0)
        deleteChecker(checker);
}

// Gives up the slot's checker; the slot's mutex is held. 0 or 22.
int freeSlotLocked(Slot& s)
{
    SpellChecker* checker = s.checker;
    if (!checker)
        return 0;
    // Saves whether or not unsaved is set, and must come before dropReference, which may free the
    // checker.
    int rc = saveWordLists(checker);
    // The slot is emptied even when the save failed; rc only reports it. The next create then
    // builds a new checker instead of finding this one.
    s.checker = nullptr;
    s.programFolder.clear();
    s.personalFolder.clear();
    s.language.clear();
    s.ownerStamp = -1;
    dropReference(checker);
    return rc;
}

// A speller for one configuration; dictFolder and dataFolder empty leave
// Aspell's own (the system's dictionaries). NULL with Aspell's message, or
// with configFailed set when no configuration could be made.
AspellSpeller* makeSpeller(const std::string& dataFolder, const std::string& dictFolder,
    const std::string& homeFolder, const char* language, std::string& message, bool& configFailed)
{
    AspellConfig* config = new_aspell_config();
    if (!config) {
        configFailed = true;
        return nullptr;
    }
    if (!dataFolder.empty())
        aspell_config_replace(config, "data-dir", dataFolder.c_str());
    // Must agree with the strings passed to the speller later, which are all made by
    // istrtoUTF8Alloc.
    aspell_config_replace(config, "encoding", "utf-8");
    aspell_config_replace(config, "lang", language);
    aspell_config_replace(config, "home-dir", homeFolder.c_str());
    if (!dictFolder.empty())
        aspell_config_replace(config, "dict-dir", dictFolder.c_str());
    // The result holds either an error or the speller. The configuration is finished with in both
    // cases, so one delete serves both.
    AspellCanHaveError* result = new_aspell_speller(config);
    delete_aspell_config(config);
    if (aspell_error_number(result) != 0) {
        // Copied before the delete, because the text belongs to the result object.
        message = aspell_error_message(result);
        delete_aspell_can_have_error(result);
        return nullptr;
    }
    return to_aspell_speller(result);
}

// True for "2024", false for "3rd". An empty word would also give true, but olkSpellCheckWord has
// already dealt with that.
bool allDigits(const IChar* word)
{
    for (const IChar* p = word; *p; ++p)
        if (!icharIsDigit(*p))
            return false;
    return true;
}

bool skippedByFlags(const IChar* word, int skipUpperCase, int skipDigits, int skipNonLatin)
{
    // One digit anywhere is enough: "3rd" is skipped.
    if (skipDigits)
        for (const IChar* p = word; *p; ++p)
            if (icharIsDigit(*p))
                return true;
    if (skipUpperCase) {
        // Digits do not spoil an upper-case word: "MP3" is skipped, while "Mp3" fails at the "p"
        // and goes on to the next test.
        bool allUpper = true;
        for (const IChar* p = word; *p && allUpper; ++p)
            if (!icharIsDigit(*p) && !icharIsUpper(*p))
                allUpper = false;
        if (allUpper)
            return true;
    }
    // A single unit outside the two ranges skips the whole word. "café" stays in, as é is 0xE9,
    // but a word with the curly apostrophe 0x2019 is skipped.
    if (skipNonLatin)
        for (const IChar* p = word; *p; ++p)
            if (!((*p >= 0x20 && *p <= 0x24F) || (*p >= 0x1E02 && *p <= 0x1EF3)))
                return true;
    return false;
}

// Walks the words stored end to end by olkSpellIgnoreAll. With "cat" and "dog" the buffer has 8
// units: the first entry starts at 0, has n = 3, and the next starts at 0 + 3 + 1 = 4.
bool inIgnoreList(const SpellChecker* checker, const IChar* word)
{
    const auto* data = static_cast<const IChar*>(olkBufferGetData(checker->ignoreAll));
    size_t units = olkBufferGetLength(checker->ignoreAll) / sizeof(IChar);
    size_t i = 0;
    while (data && i < units) {
        const IChar* entry = data + i;
        size_t n = 0;
        while (i + n < units && entry[n])
            ++n;
        // The comparison needs the terminator to lie inside the buffer, since istrcmp would
        // otherwise read past its end.
        if (i + n < units && istrcmp(entry, word) == 0)
            return true;
        i += n + 1;
    }
    return false;
}

} // namespace

SpellChecker* olkSpellCheckerCreate(
    const char* programFolder, const char* personalFolder, const char* language, int ownerStamp)
{
    const std::string program = programFolder ? programFolder : "";
    const std::string personal = personalFolder ? personalFolder : "";
    const char* lang = language ? language : "";
    Slot& s = slot();
    std::lock_guard<std::mutex> guard(s.mutex);

    // The folders are compared as plain text, so "/a" and "/a/" count as different and lead to a
    // new checker.
    if (s.checker && s.programFolder == program && s.personalFolder == personal && s.language == lang) {
        __atomic_add_fetch(&s.checker->references, 1, __ATOMIC_ACQ_REL);
        // With 7 stored, a call with 7 or -1 keeps the ignored words; a call with 8 empties the
        // list and stores 8. The checker is shared, so the list empties for its other holders as
        // well.
        if (ownerStamp != -1 && ownerStamp != s.ownerStamp) {
            olkBufferReset(s.checker->ignoreAll);
            s.ownerStamp = ownerStamp;
        }
        return s.checker;
    }

    // The word lists are kept here, so the folder is made before Aspell is given it as home-dir.
    // The result of making it is not looked at.
    const std::string home = join(personal, "personal");
    olkMakeDirs(home.c_str());
    const std::string dataFolder = join(program, "Data");
    std::string message;
    bool configFailed = false;
    AspellSpeller* speller
        = makeSpeller(dataFolder, join(program, "Dictionaries"), home, lang, message, configFailed);
    // Another dictionary folder is tried only when a configuration could be made but no speller
    // came of it. Each failed attempt overwrites message, so the error reported at the end is the
    // last attempt's.
    if (!speller && !configFailed)
        speller = makeSpeller(dataFolder, join(personal, "Dictionaries"), home, lang, message, configFailed);
    // Debian installs the dictionaries for every program (aspell-en and its kin).
    if (!speller && !configFailed)
        speller = makeSpeller("", "", home, lang, message, configFailed);
    if (configFailed) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Aspell Config Create failed");
        return nullptr;
    }
    if (!speller) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Spell Checker Create Failed - %s\n", message.c_str());
        return nullptr;
    }

    // Nothing below sets replaceCount or unsaved, so the block has to come zeroed.
    auto* checker = static_cast<SpellChecker*>(olkcalloc(sizeof(SpellChecker), "olkSpellCheckerCreate"));
    if (!checker) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not generate spell checker memory");
        // Until the speller is stored in the checker, each failure path has to delete it by hand.
        delete_aspell_speller(speller);
        return nullptr;
    }
    checker->ignoreAll = olkBufferCreate();
    if (!checker->ignoreAll) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not generate spell checker ignore all memory");
        delete_aspell_speller(speller);
        std::free(checker);
        return nullptr;
    }
    checker->speller = speller;

    // The old checker is given up only once the new one is complete, so a failure further up
    // leaves the shared one in place. If the old lists cannot be saved, the slot ends up empty and
    // the new checker is discarded too.
    if (freeSlotLocked(s) != 0) {
        // Called directly because no reference has been counted yet.
        deleteChecker(checker);
        return nullptr;
    }
    // One reference for the slot, one for the caller.
    checker->references = 2;
    s.checker = checker;
    s.programFolder = program;
    s.personalFolder = personal;
    s.language = lang;
    s.ownerStamp = ownerStamp;
    return checker;
}

void olkSpellCheckerRelease(SpellChecker* checker)
{
    if (!checker)
        return;
    Slot& s = slot();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Each reference may be given back only once. One release too many would use up the slot's own
    // reference and leave the slot pointing at freed memory.
    dropReference(checker);
}

int olkSpellCheckerFree()
{
    Slot& s = slot();
    std::lock_guard<std::mutex> guard(s.mutex);
    return freeSlotLocked(s);
}

int olkSpellCheckWord(SpellChecker* checker, const IChar* word, OLKSpellSuggestions** suggestions,
    const IChar** replacement, int skipUpperCase, int skipDigits, int skipNonLatin)
{
    // Both outputs are cleared before the first return, so a caller can test them whatever the
    // result.
    if (suggestions)
        *suggestions = nullptr;
    if (replacement)
        *replacement = nullptr;
    if (!word || !*word || allDigits(word))
        return 1;
    if (skippedByFlags(word, skipUpperCase, skipDigits, skipNonLatin))
        return 1;
    // Without a checker no word is flagged.
    if (!checker || !checker->speller)
        return 1;
    // Looked at before the replace-all list, so a word on both lists counts as correct.
    if (inIgnoreList(checker, word))
        return 1;
    if (replacement) {
        // The first match wins: a later pair for the same misspelling is never reached. The string
        // stays the checker's, so the caller must neither free it nor use it after the checker is
        // gone.
        for (int i = 0; i < checker->replaceCount; ++i) {
            if (istrcmp(checker->replaceWords[i], word) == 0) {
                *replacement = checker->replaceWith[i];
                return 0;
            }
        }
    }
    char* utf8 = istrtoUTF8Alloc(word);
    if (!utf8)
        return 1;
    // The length -1 tells Aspell that the string is terminated by a zero.
    int correct = aspell_speller_check(checker->speller, utf8, -1);
    // Aspell cannot judge the word (-1): it is not flagged.
    if (correct != 0) {
        std::free(utf8);
        return 1;
    }
    if (suggestions) {
        // The list belongs to the speller and is not freed here; the enumeration made from it
        // belongs to the caller.
        const AspellWordList* list = aspell_speller_suggest(checker->speller, utf8, -1);
        if (list)
            *suggestions = aspell_word_list_elements(list);
    }
    std::free(utf8);
    return 0;
}

IChar* olkSpellNextSuggestion(OLKSpellSuggestions* suggestions)
{
    if (!suggestions)
        return nullptr;
    // Aspell's string belongs to the enumeration, so the caller is given a converted copy of its
    // own to free.
    const char* next = aspell_string_enumeration_next(suggestions);
    return next ? utf8toistrAlloc(next) : nullptr;
}

void olkSpellFreeSuggestions(OLKSpellSuggestions* suggestions)
{
    if (suggestions)
        delete_aspell_string_enumeration(suggestions);
}

int olkSpellIgnoreAll(SpellChecker* checker, const IChar* word)
{
    if (!checker || !word)
        return 0;
    if (int rc = olkBufferAppendIstr(checker->ignoreAll, word))
        return rc;
    // This zero unit ends the entry; inIgnoreList finds the start of the next word by it.
    return olkBufferAppendUnit(checker->ignoreAll, 0);
}

int olkSpellAddToPersonal(SpellChecker* checker, const IChar* word)
{
    if (!checker || !checker->speller || !word)
        return 0;
    char* utf8 = istrtoUTF8Alloc(word);
    if (!utf8)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    aspell_speller_add_to_personal(checker->speller, utf8, -1);
    std::free(utf8);
    if (aspell_speller_error_number(checker->speller) != 0)
        return OLK_SET_ERROR_RAW(OLK_E_CREATE_FAILED, "%s", aspell_speller_error_message(checker->speller));
    // Makes deleteChecker save the word if no other save comes first.
    checker->unsaved = 1;
    return 0;
}

int olkSpellStoreReplacement(SpellChecker* checker, const IChar* misspelling, const IChar* correction)
{
    if (!checker || !checker->speller || !misspelling || !correction)
        return 0;
    char* from = istrtoUTF8Alloc(misspelling);
    char* to = istrtoUTF8Alloc(correction);
    // One test covers both conversions, as free accepts the NULL of the one that failed.
    if (!from || !to) {
        std::free(from);
        std::free(to);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    aspell_speller_store_replacement(checker->speller, from, -1, to, -1);
    std::free(from);
    std::free(to);
    if (aspell_speller_error_number(checker->speller) != 0)
        return OLK_SET_ERROR_RAW(OLK_E_CREATE_FAILED, "%s", aspell_speller_error_message(checker->speller));
    checker->unsaved = 1;
    return 0;
}

int olkSpellReplaceAll(SpellChecker* checker, const IChar* misspelling, const IChar* replacement)
{
    if (!checker || !misspelling || !replacement)
        return 0;
    // A full table gives 0, the same result as a stored pair.
    if (checker->replaceCount >= OLK_SPELL_MAX_REPLACEMENTS)
        return 0;
    // The checker keeps its own copies, which deleteChecker frees, so the caller's strings need
    // not outlive the call.
    IChar* from = istrdup(misspelling);
    IChar* to = istrdup(replacement);
    if (!from || !to) {
        std::free(from);
        std::free(to);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Pairs are appended without a search for an earlier one with the same misspelling.
    checker->replaceWords[checker->replaceCount] = from;
    checker->replaceWith[checker->replaceCount] = to;
    checker->replaceCount++;
    return 0;
}
