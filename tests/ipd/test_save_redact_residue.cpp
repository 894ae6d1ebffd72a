// Stream data that the save copies as they are are searched for the texts to
// redact; the save is refused only when a text occurs there as the redaction
// matches it: whole words only, or as a wildcard pattern, when it asks.
#include "test_save_support.h"

#include "global/text/istr.h"

namespace {

using namespace savetest;

class RedactResidueTest : public SaveTest
{
protected:
    // Saves a one-page file whose content stream is `content` with one
    // redaction record; 0 or the save's error code.
    int saveWithRedaction(const std::string& content, const char* text, int wholeWord, int wildcard)
    {
        PdfFile pdf = basicPdf(1);
        pdf.stream(5, "", content);
        IPDoc* d = open(pdf.build());
        EXPECT_NE(d, nullptr);
        if (!d)
            return -1;
        IChar* wide = utf8toistrAlloc(text);
        IPRedaction redaction {wide, static_cast<uint8_t>(wholeWord), static_cast<uint8_t>(wildcard)};
        SerialisationInfo* job = szStart(dir.file("r.pdf").c_str(), d);
        int rc = job ? 0 : olkGetError();
        if (job) {
            szSetRedactions(job, &redaction, 1);
            for (int i = 1; i < job->objectCount; i++)
                szWriteObject(job, ipXRefGetRef(d, i));
            rc = szEnd(job, 0);
        }
        std::free(wide);
        return rc;
    }
};

TEST_F(RedactResidueTest, StreamsAreRefusedOnlyWhereTheRedactionMatches)
{
    using namespace std::string_literals;
    const struct {
        std::string content;
        const char* text;
        int wholeWord, wildcard;
        bool refused;
    } cases[] = {
        // The word only inside a longer word: no residue of a whole-word redaction.
        {"BT /F1 12 Tf (Topsecret) Tj ( secrets) Tj ET", "secret", 1, 0, false},
        {"BT /F1 12 Tf (Topsecret) Tj ET", "secret", 0, 0, true},
        {"BT /F1 12 Tf (Topsecret) Tj (a secret) Tj ET", "secret", 1, 0, true},
        {"BT /F1 12 Tf (SECRET) Tj ET", "secret", 1, 0, true},
        // Big-endian UTF-16 text at an odd byte offset is read as text too.
        {"x\0s\0e\0c\0r\0e\0t\0 "s, "secret", 1, 0, true},
        {"x\0t\0o\0p\0s\0e\0c\0r\0e\0t"s, "secret", 1, 0, false},
        // A wildcard pattern is matched, not just its fixed part.
        {"BT /F1 12 Tf (code) Tj ET", "c?de", 0, 1, true},
        {"BT /F1 12 Tf (cde) Tj (codes) Tj ET", "c?de", 1, 1, false},
        {"BT /F1 12 Tf (the secret plan) Tj ET", "secret*plan", 0, 1, true},
        {"BT /F1 12 Tf (secret) Tj (planet) Tj ET", "secret*planet", 1, 1, true},
        {"BT /F1 12 Tf (secret) Tj ET", "secret*plan", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.content);
        int rc = saveWithRedaction(c.content, c.text, c.wholeWord, c.wildcard);
        if (c.refused) {
            EXPECT_EQ(rc, 26);
            EXPECT_NE(std::string(olkGetErrorMessage()).find("remains in 1 streams"), std::string::npos)
                << olkGetErrorMessage();
        } else {
            EXPECT_EQ(rc, 0) << olkGetErrorMessage();
        }
    }
}

// Each occurrence is judged on its own neighbourhood: a stream that repeats
// the word inside longer words everywhere is cleared without going quadratic.
TEST_F(RedactResidueTest, ManyOccurrencesInsideWordsAreCleared)
{
    std::string inside;
    for (int i = 0; i < 200000; i++)
        inside += "(Topsecret) ";
    EXPECT_EQ(saveWithRedaction(inside, "secret", 1, 0), 0) << olkGetErrorMessage();
}

} // namespace
