// The translation flight check: the fonts of the translated segments audited
// against the characters each needs.
#include "iptranslateflightcheck.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "global/text/olkxml.h"
#include "ipcharset.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfontlist.h"
#include "ipreplacedict.h"
#include "iptlreplacexml.h"
#include "iptltranslate.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fonts the translated text will be set in: one record per name and
// style keys, with the characters set in it and the segments using it.
struct transFontRecord {
    std::string name;
    std::string family;
    std::string displayName; // the text's own font when a replacement stands in
    // Together with the name, bold and italic form the key of a record, so one font used in two
    // styles gives two records.
    int bold = 0;
    int italic = 0;
    // Taken from the run that creates the record; later runs of the same font leave it alone.
    int secondAttempt = 0;
    // One byte for each 16-bit unit, indexed by the unit itself, so IP_CHARSET_SIZE has to cover
    // the values that transMarkRun lets through, up to 0xFFFE.
    std::vector<uint8_t> charSet = std::vector<uint8_t>(IP_CHARSET_SIZE, 0);
    // Counts distinct characters, not occurrences. A record that ends at 0 is left out of the
    // audit.
    int charCount = 0;
    // Distinct run ids in the order they were met. Once the array is full, further ids are not
    // added, though their characters are still marked.
    int32_t segments[IP_TRANS_FONT_MAX_SEGMENTS] = {};
    int segmentCount = 0;
};

// One segment's font and keys, after the document's replacement table.
struct transSegmentFont {
    std::string name;
    // Empty unless a replacement with a different name was found; then it holds the name the text
    // itself uses.
    std::string display;
    int bold;
    int italic;
};

// Works out the key under which a run is recorded. An unset bold or italic bit counts as 0
// whatever the run's value says. A replacement also sets both keys to 0, so the regular and bold
// runs of one replaced font end in a single record.
transSegmentFont transFontOfRun(IPDoc* doc, const TLFormatRun& run)
{
    transSegmentFont f = {run.family, std::string(), (run.unset & TL_RUN_BOLD) ? 0 : run.bold,
        (run.unset & TL_RUN_ITALIC) ? 0 : run.italic};
    if (!f.name.empty())
        if (const char* replacement = ipDocFindFontReplacement(doc, f.name.c_str(), nullptr)) {
            // A font replaced by itself needs no separate display name, but its keys are still
            // reset below.
            if (std::strcmp(replacement, f.name.c_str()) != 0)
                f.display = f.name;
            f.name = replacement;
            f.bold = 0;
            f.italic = 0;
        }
    return f;
}

// Marks the run's characters (U+2011 as '-'; controls, which are never drawn,
// and 0xFFFF left out) and its segment in the record.
void transMarkRun(transFontRecord& record, const std::u16string& text, const TLFormatRun& run)
{
    // The end of a run is inclusive, and the second test stops a run that reaches past the
    // converted text.
    for (int32_t i = run.start; i <= run.end && i < static_cast<int32_t>(text.size()); i++) {
        char16_t u = text[static_cast<size_t>(i)];
        // The swap comes before the marking, so a text with both the non-breaking hyphen and '-'
        // counts one character, not two.
        if (u == 0x2011)
            u = '-';
        if (u < 0x20 || u == 0xFFFF)
            continue;
        // The flag keeps charCount in step with the set: "abba" adds 2, and a second run with the
        // same letters adds nothing.
        if (!record.charSet[u]) {
            record.charSet[u] = 1;
            record.charCount++;
        }
    }
    for (int k = 0; k < record.segmentCount; k++)
        if (record.segments[k] == run.id)
            return;
    if (record.segmentCount < IP_TRANS_FONT_MAX_SEGMENTS)
        record.segments[record.segmentCount++] = run.id;
}

// Adds the segments of one story (a P or LI element with its runs).
int transGatherStory(IPDoc* doc, ezxml* story, std::vector<transFontRecord>& records)
{
    // The conversion fills the runs along with the text; their start and end are used below as
    // positions in the 16-bit form of that text, not in the UTF-8 bytes.
    std::vector<TLFormatRun> runs;
    std::unique_ptr<char, decltype(&std::free)> utf8(ipTLXmlToText(story, &runs), std::free);
    if (!utf8)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::unique_ptr<IChar, decltype(&std::free)> units(utf8toistrAlloc(utf8.get()), std::free);
    if (!units)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::u16string text(units.get());
    OLKProgress* progress = ipGetProgress();
    for (size_t r = 0; r < runs.size(); r++) {
        olkProgressSetPercent(progress, static_cast<int64_t>(r), static_cast<int64_t>(runs.size()));
        const TLFormatRun& run = runs[r];
        transSegmentFont font = transFontOfRun(doc, run);
        transFontRecord* record = nullptr;
        // The list is searched anew for each run, because adding a record can move the others and
        // would leave a kept pointer dangling.
        for (transFontRecord& existing : records)
            if (existing.name == font.name && existing.bold == font.bold && existing.italic == font.italic) {
                record = &existing;
                break;
            }
        if (!record) {
            // Runs without a usable font name never get a record, so the search above cannot find
            // one for them and they always end here.
            if (font.name.empty() || font.name == "(ignore)")
                continue;
            records.emplace_back();
            record = &records.back();
            record->name = font.name;
            char key[512] = "";
            char family[512] = "";
            // Only the family is kept, as the alternative name for the audit; the key buffer is
            // not read afterwards.
            ipFontNameGetFamilyName(nullptr, key, font.name.c_str(), family, 0);
            record->family = family;
            // When several fonts share one replacement and so one record, the name of the first
            // one met is the one shown.
            record->displayName = font.display;
            record->bold = font.bold;
            record->italic = font.italic;
            record->secondAttempt = run.rawChars ? 1 : 0;
        }
        transMarkRun(*record, text, run);
    }
    return 0;
}

// The translation's font records, story by story (the target story alone
// when the context names one).
int transGatherFonts(IPTranslate* c, std::vector<transFontRecord>& records)
{
    char* bytes = nullptr;
    ezxml* root = loadTranslationXMLFile(c->inputFile.c_str(), c, &bytes);
    if (!root)
        return olkErrorOr(OLK_E_SYNTAX);
    std::string target = std::to_string(c->targetId);
    int rc = 0;
    // The loop ends at the first story that fails, and its error code is what the caller gets.
    for (ezxml* story = ezxml_child(root, "STORY"); story && !rc; story = story->next) {
        // A targetId of -1 takes in all stories. Otherwise stories without the target are passed
        // over, and the first one that has it ends the loop.
        if (c->targetId != -1 && !ipTranslateFindStoryById(story, target.c_str()))
            continue;
        rc = transGatherStory(c->document, story, records);
        if (c->targetId != -1)
            break;
    }
    // The tree is released before the buffer it was loaded with, since ezxml parses in place and
    // its nodes can point into those bytes.
    ezxml_free(root);
    std::free(bytes);
    return rc;
}

bool transSameKeys(const IPFontAudit& a, const IPFontAudit& b)
{
    return a.name == b.name && a.boldKey == b.boldKey && a.italicKey == b.italicKey;
}

} // namespace

// A null result means either a failure or nothing to report; olkGetError tells them apart, so a
// caller must look at it before reading null as success. A non-null array passes to the caller,
// who releases it with ipFontAuditFree.
IPFontAudit* ipTranslateFlightCheckAudit(IPTranslate* c, int* count)
{
    if (count)
        *count = 0;
    if (!c || !c->document || c->inputFile.empty()) {
        OLK_SET_ERROR(46, "Import system uninitialised");
        return nullptr;
    }
    OLKProgress* progress = ipGetProgress();
    olkProgressMessage(progress, 0, "%s", ipGStr("Gathering fonts used..."));
    // The document's fonts are found through its font list: a list that
    // cannot be built (a cancel while its pages are walked, 31) ends the
    // check with that error, where the families would otherwise look absent
    // and every character missing.
    olkClearError();
    int listCount = 0;
    // An empty list alone does not stop the check; it takes an error as well, which is why the
    // error is cleared first.
    if (!ipDocGetFontList(c->document, &listCount) && olkGetError())
        return nullptr;
    std::vector<transFontRecord> fonts;
    if (transGatherFonts(c, fonts))
        return nullptr;
    // These pointers refer to elements of fonts, so that vector must not grow or be reordered from
    // here on.
    std::vector<const transFontRecord*> checked;
    for (const transFontRecord& f : fonts)
        if (f.charCount > 0)
            checked.push_back(&f);
    // Nothing to check is no failure, so any leftover error is cleared to keep the null result
    // unambiguous.
    if (checked.empty()) {
        olkClearError();
        return nullptr;
    }
    IPFontAudit* records = ipFontAuditCreate(static_cast<int>(checked.size()));
    if (!records)
        return nullptr;
    int recordCount = 0;
    int rc = 0;
    for (size_t i = 0; i < checked.size() && !rc; i++) {
        const transFontRecord& f = *checked[i];
        olkProgressSetPercent(progress, static_cast<int64_t>(i), static_cast<int64_t>(checked.size()));
        olkProgressMessage(progress, 0, ipGStr("Checking font %s"), f.name.c_str());
        IPFontAuditContext audit;
        // The context only borrows pointers into f, which stays alive in fonts until this function
        // returns.
        audit.name = f.name.c_str();
        audit.altName = f.family.c_str();
        audit.charSet = f.charSet.data();
        audit.charCount = f.charCount;
        audit.recordCount = &recordCount;
        audit.secondAttempt = f.secondAttempt;
        audit.displayName = f.displayName.empty() ? nullptr : f.displayName.c_str();
        audit.segments = f.segments;
        audit.segmentCount = f.segmentCount;
        audit.boldKey = f.bold;
        audit.italicKey = f.italic;
        rc = ipFontAuditFamily(&audit, c->document, records);
        // Gathering made each name and key pair unique, so two equal neighbours among the finished
        // records are treated as an error. Only the last two are compared, after each font.
        if (!rc && recordCount >= 2 && transSameKeys(records[recordCount - 1], records[recordCount - 2]))
            rc = OLK_SET_ERROR(35, ipGStr("Multiple instances of font: %s in problem report array"),
                records[recordCount - 1].name.c_str());
    }
    if (rc || recordCount == 0) {
        ipFontAuditFree(records, static_cast<int>(checked.size()));
        if (!rc)
            olkClearError();
        return nullptr;
    }
    if (count)
        *count = recordCount;
    return records;
}

namespace {

void transFreeRecords(IPFontAudit* records, int count)
{
    ipFontAuditFree(records, count);
}

} // namespace

// Runs the audit and stores its outcome in the context, which then owns it. An audit that finds
// nothing still gives a check, with null records and a count of 0, so a null return always means
// failure.
IPTransFontCheck* ipTranslateFlightCheckInstall(IPTranslate* c)
{
    int count = 0;
    olkClearError();
    IPFontAudit* records = ipTranslateFlightCheckAudit(c, &count);
    if (!records && olkGetError())
        return nullptr;
    auto* check = static_cast<IPTransFontCheck*>(olkcalloc(sizeof(IPTransFontCheck), "ipTranslateFlightCheck"));
    if (!check) {
        // The records belong to the check only once it exists; until then they have to be released
        // here.
        ipFontAuditFree(records, count);
        return nullptr;
    }
    check->records = records;
    check->recordCount = count;
    check->freeRecords = transFreeRecords;
    check->problems = ipTransFlightCheckHasProblems(records, count);
    // A null c cannot get this far, as the audit reports it as an error. The earlier check is
    // freed here, so record pointers taken from it must not be used after a new install.
    if (c->fontAudit != check) {
        ipTransFontCheckFree(c->fontAudit);
        c->fontAudit = check;
    }
    return check;
}

void ipTranslateFlightCheckRegister()
{
    // This only hands over the function; no audit runs until the handler is called.
    ipTranslateSetFlightCheckHandler(ipTranslateFlightCheckInstall);
}

// A font is a problem only when it lacks characters and is also not on disk: five missing
// characters with onDisk set still give 0. No records give 0 too.
int ipTransFlightCheckHasProblems(const IPFontAudit* records, int count)
{
    for (int i = 0; records && i < count; i++)
        if (!records[i].missing.empty() && !records[i].onDisk)
            return 1;
    return 0;
}

// The array still belongs to the context's check and must not be freed by the caller.
IPFontAudit* ipTransFlightCheckGetResults(IPTranslate* c, int* count)
{
    IPTransFontCheck* check = c ? c->fontAudit : nullptr;
    if (count)
        *count = check && check->records ? check->recordCount : 0;
    return check ? check->records : nullptr;
}

// The first record without a replacement settles the answer. With no records the result is 1, as
// there is nothing left to replace.
int ipTransFlightCheckAllReplaced(IPDoc* doc, IPTranslate* c)
{
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(c, &count);
    for (int i = 0; i < count; i++)
        if (!ipDocFindFontReplacement(doc, records[i].name.c_str(), nullptr))
            return 0;
    return 1;
}

// Stops at the first record without a replacement, and the records before it keep the second names
// already written. Asking ipTransFlightCheckAllReplaced first avoids such a half-done pass.
int ipTransFlightCheckApplyReplacements(IPDoc* doc, IPTranslate* c)
{
    int count = 0;
    IPFontAudit* records = ipTransFlightCheckGetResults(c, &count);
    for (int i = 0; i < count; i++) {
        const char* replacement = ipDocFindFontReplacement(doc, records[i].name.c_str(), nullptr);
        if (!replacement)
            return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No replacement for %s", records[i].name.c_str());
        records[i].secondName = replacement;
    }
    return 0;
}

IPFontAudit* ipTransFlightCheckGetRecord(IPFontAudit* records, int count, int index)
{
    return records && index >= 0 && index < count ? &records[index] : nullptr;
}

// The pointer leads into the record's own vector, so it lasts only as long as that vector is
// unchanged. An empty set gives null with a count of 0.
const uint16_t* ipTransFlightCheckGetChars(const IPFontAudit* record, int* count)
{
    if (count)
        *count = record ? static_cast<int>(record->characters.size()) : 0;
    return record && !record->characters.empty() ? record->characters.data() : nullptr;
}

const uint16_t* ipTransFlightCheckGetMissing(const IPFontAudit* record, int* count)
{
    if (count)
        *count = record ? static_cast<int>(record->missing.size()) : 0;
    return record && !record->missing.empty() ? record->missing.data() : nullptr;
}

int ipTransFlightCheckIsOnDisk(const IPFontAudit* record)
{
    return record && record->onDisk ? 1 : 0;
}

// The pointer is returned even when the list is empty, so callers must go by the count.
const int32_t* ipTransFlightCheckGetSegments(const IPFontAudit* record, int* count)
{
    if (count)
        *count = record ? record->segmentCount : 0;
    return record ? record->segments : nullptr;
}

// A null name is stored as an empty string, which clears an earlier choice.
void ipTransFlightCheckSetSecondName(IPFontAudit* record, const char* name)
{
    if (record)
        record->secondName = name ? name : "";
}
