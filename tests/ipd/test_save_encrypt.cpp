// Encryption on save: each method the save writes reads back through the
// library's own reader with the user or the owner password (and through qpdf
// where it is installed); an encrypted document keeps its encryption unless
// the save settings change it; AES uses a fresh initialisation vector.
#include "test_save_support.h"

#include "global/text/istr.h"
#include "ipdecrypt.h"
#include "ipencrypt.h"

#include <cstring>

namespace {

using namespace savetest;

// One row per encryption method under test. V goes to ipDocSetEncryptMethod, aes reaches
// ipDocSetAES only for rows with V of 4 or more, and name labels the trace and the output file.
struct Method {
    const char* name;
    int V;
    int aes;
    const char* qpdfReports; // a line of qpdf --show-encryption
};

// Tests pick rows by index as well as looping over them: [1] stands for rc4-128 and [2] for
// aes-128 in several places, so a new row belongs at the end. The AES-128 tests compute sizes and
// offsets that would not hold for an RC4 row.
const Method kMethods[] = {{"rc4-40", 1, 0, "R = 2"}, {"rc4-128", 2, 0, "R = 3"},
    {"aes-128", 4, 1, "stream encryption method: AESv2"}, {"aes-256", 5, 1, "stream encryption method: AESv3"}};

// Only changes the settings of the open document; the encryption shows in the file once save()
// runs. Passwords go over with an explicit length, so an empty one ("" in the fresh-vector test)
// and non-ASCII bytes take the same path.
void encrypt(IPDoc* d, const Method& m, const std::string& user, const std::string& owner)
{
    ipDocSetEncryptMethod(d, m.V);
    // The RC4 rows leave the AES setting untouched, so their aes value of 0 is never sent.
    if (m.V >= 4)
        ipDocSetAES(d, m.aes);
    ipDocSetUserPassword(d, user.data(), static_cast<int>(user.size()), 1);
    ipDocSetOwnerPassword(d, owner.data(), static_cast<int>(owner.size()), 1);
}

// Info with two equal strings, so that a repeated initialisation vector would show.
std::string sample()
{
    PdfFile pdf = basicPdf(2);
    // Object 2 is the Info dictionary, so title() reads this text back. Both strings sit in one
    // object and so share its key at AES-128: only the initialisation vector can make their
    // encrypted forms differ.
    pdf.object(2, "<< /Title (Same text here) /Subject (Same text here) >>");
    return pdf.build();
}

// The raw bytes of a literal string that follows a key in the file.
std::string literalAfter(const std::string& bytes, const std::string& key)
{
    size_t at = bytes.find(key + " (");
    if (at == std::string::npos)
        return "<none>";
    // Steps over the key, the space and the parenthesis: for "/Title (ab)" found at 0, at becomes
    // 6 + 2 = 8, the position of the a.
    at += key.size() + 2;
    size_t end = at;
    // A parenthesis after a backslash belongs to the string. On the first pass end - 1 is the
    // opening parenthesis, so the look back stays inside the buffer. Escapes are not decoded:
    // callers compare the bytes as they stand in the file.
    while (end < bytes.size() && !(bytes[end] == ')' && bytes[end - 1] != '\\'))
        end++;
    return bytes.substr(at, end - at);
}

// Four methods times two cross-reference forms give eight saves, each from a newly opened
// document, so no setting made on one document carries into the next round.
TEST_F(SaveTest, EachMethodReadsBackWithEitherPassword)
{
    for (const Method& m : kMethods) {
        for (int table = 0; table < 2; table++) {
            SCOPED_TRACE(std::string(m.name) + (table ? " table" : " stream"));
            // This switch takes no document, so it has to be set in each round before the save: 1
            // asks for the classic table, 0 for the cross-reference stream.
            ipSetWritePDF14(table);
            IPDoc* d = open(sample());
            ASSERT_NE(d, nullptr);
            encrypt(d, m, "u", "o");
            std::string path = dir.file(std::string(m.name) + std::to_string(table) + ".pdf");
            ASSERT_EQ(save(d, path), 0) << lastMessage;
            std::string bytes = readFile(path);
            // The plain text would be visible if encryption were skipped, because the content
            // stream is not compressed; the unencrypted save in a later test finds "(Page 2) Tj"
            // the same way.
            EXPECT_EQ(bytes.find("Same text"), std::string::npos);
            EXPECT_EQ(bytes.find("Page 1"), std::string::npos) << "a content stream was not encrypted";
            for (const char* password : {"u", "o"}) {
                IPDoc* back = openPath(path, password);
                ASSERT_NE(back, nullptr) << password << ": " << olkGetErrorMessage();
                EXPECT_EQ(title(back), "Same text here");
                // Page indexes start at 0, so index 1 is the page that shows "Page 2".
                EXPECT_EQ(pageContent(back, 1), "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET");
            }
            // A wrong password must give no document at all, and the error code is read straight
            // after, before another call can change it.
            EXPECT_EQ(openPath(path, "wrong"), nullptr);
            EXPECT_EQ(olkGetError(), 29);
            std::string shown;
            // A result of -2 means qpdf could not be used, which is not a failure here; the checks
            // that depend on it are then left out.
            if (qpdfCheck(path, "u") != -2) {
                EXPECT_EQ(qpdfCheck(path, "u"), 0);
                run({"/usr/bin/qpdf", "--show-encryption", "--password=o", path}, &shown);
                EXPECT_NE(shown.find(m.qpdfReports), std::string::npos) << shown;
            }
        }
    }
}

TEST_F(SaveTest, PermissionsAreWrittenAsSet)
{
    IPDoc* d = open(sample());
    ASSERT_NE(d, nullptr);
    encrypt(d, kMethods[2], "u", "o");
    ipDocSetPrint(d, 0, 0);
    ipDocSetCopyPermission(d, 0);
    ASSERT_EQ(save(d, dir.file("p.pdf")), 0) << lastMessage;
    // The user password matters here: the owner is not bound by the permissions, so the test also
    // confirms below that this opening did not give owner access.
    IPDoc* back = openPath(dir.file("p.pdf"), "u");
    ASSERT_NE(back, nullptr);
    int hq = 0;
    EXPECT_EQ(ipDocCanPrint(back, &hq), 0);
    EXPECT_EQ(ipDocGetCopyPermission(back), 0);
    EXPECT_EQ(ipDocHasOwnerAccess(back), 0);
    std::string shown;
    if (quarntest::haveOracle("/usr/bin/qpdf")) {
        run({"/usr/bin/qpdf", "--show-encryption", "--password=o", dir.file("p.pdf")}, &shown);
        EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
        EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
        // A permission the test did not touch must stay granted; otherwise a save that denied
        // everything would pass the two checks above.
        EXPECT_NE(shown.find("modify other: allowed"), std::string::npos) << shown;
    }
}

TEST_F(SaveTest, AesUsesAFreshVectorForEveryString)
{
    IPDoc* d = open(sample());
    ASSERT_NE(d, nullptr);
    encrypt(d, kMethods[2], "", "o");
    ASSERT_EQ(save(d, dir.file("a.pdf")), 0) << lastMessage;
    std::string bytes = readFile(dir.file("a.pdf"));
    std::string title = literalAfter(bytes, "/Title"), subject = literalAfter(bytes, "/Subject");
    ASSERT_NE(title, "<none>");
    // An AES string starts with its 16-byte vector, so the comparison of the first 16 characters
    // looks at the vectors themselves. Text and key are equal for both strings, so a shared vector
    // would make the whole strings equal too.
    EXPECT_NE(title.substr(0, 16), subject.substr(0, 16));
    EXPECT_NE(title, subject);
    // A 37-byte content stream: 16 bytes of vector, 48 of data and padding.
    auto headers = objectHeaders(bytes);
    ASSERT_TRUE(headers.count(5));
    // Padding fills 37 bytes up to the next multiple of 16, which is 48, and the vector adds 16,
    // hence 64. The text is cut at the stream keyword of object 5, so no later object can supply
    // the /Length.
    EXPECT_EQ(intAfter(bytes.substr(0, bytes.find("stream", headers[5].second)), "/Length"), 64);
}

// Two saves of one encrypted file draw new initialisation vectors: no string
// or stream of the second repeats the first's (a vector taken from a generator
// that restarts would).
TEST_F(SaveTest, TwoSavesOfOneFileDifferInTheirVectors)
{
    IPDoc* d = open(sample());
    ASSERT_NE(d, nullptr);
    encrypt(d, kMethods[2], "u", "o");
    ASSERT_EQ(save(d, dir.file("encrypted.pdf")), 0) << lastMessage;
    std::string saved[2];
    for (int i = 0; i < 2; i++) {
        // Both rounds open the same encrypted file afresh and change no settings, so key and plain
        // text are the same each time and only newly drawn vectors can make the results differ.
        IPDoc* again = openPath(dir.file("encrypted.pdf"), "u");
        ASSERT_NE(again, nullptr) << olkGetErrorMessage();
        std::string name = "again" + std::to_string(i) + ".pdf";
        ASSERT_EQ(save(again, dir.file(name)), 0) << lastMessage;
        saved[i] = readFile(dir.file(name));
        IPDoc* back = openPath(dir.file(name), "u");
        ASSERT_NE(back, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(title(back), "Same text here");
    }
    std::string title0 = literalAfter(saved[0], "/Title"), title1 = literalAfter(saved[1], "/Title");
    ASSERT_NE(title0, "<none>");
    EXPECT_NE(title0.substr(0, 16), title1.substr(0, 16));
    // The content stream's data start with their vector.
    auto streamStart = [](const std::string& bytes) {
        auto headers = objectHeaders(bytes);
        size_t at = headers.count(5) ? bytes.find("stream\n", static_cast<size_t>(headers[5].second)) : std::string::npos;
        return at == std::string::npos ? std::string("<none>") : bytes.substr(at + 7, 16);
    };
    // Without this check two missing streams would be reported as equal vectors, hiding the real
    // cause.
    ASSERT_NE(streamStart(saved[0]), "<none>");
    EXPECT_NE(streamStart(saved[0]), streamStart(saved[1]));
}

TEST_F(SaveTest, EncryptionIsKeptUnlessTheSettingsChangeIt)
{
    IPDoc* d = open(sample());
    ASSERT_NE(d, nullptr);
    encrypt(d, kMethods[1], "u", "o");
    ASSERT_EQ(save(d, dir.file("first.pdf")), 0) << lastMessage;
    // Opened with the user password and saved as it is: same encryption.
    IPDoc* kept = openPath(dir.file("first.pdf"), "u");
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(save(kept, dir.file("kept.pdf")), 0) << lastMessage;
    // The empty password must fail: if the save had dropped the encryption, or the user password,
    // this would open.
    EXPECT_EQ(openPath(dir.file("kept.pdf"), ""), nullptr);
    IPDoc* keptBack = openPath(dir.file("kept.pdf"), "u");
    ASSERT_NE(keptBack, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(title(keptBack), "Same text here");
    // The owner password still works although the document was saved by someone who gave only the
    // user password, so the save must carry the owner's entry over.
    EXPECT_NE(openPath(dir.file("kept.pdf"), "o"), nullptr);
    // Changing the method needs owner access.
    IPDoc* userOnly = openPath(dir.file("first.pdf"), "u");
    ASSERT_NE(userOnly, nullptr);
    // The setter's result is not looked at; the refusal is expected from the save, which must
    // return something other than 0.
    ipDocSetEncryptMethod(userOnly, 1);
    EXPECT_NE(save(userOnly, dir.file("refused.pdf")), 0);
    // Switched off: no Encrypt, readable text.
    IPDoc* owner = openPath(dir.file("first.pdf"), "o");
    ASSERT_NE(owner, nullptr);
    // Method 0 removes the encryption, which is allowed here because the file was opened with the
    // owner password.
    ipDocSetEncryptMethod(owner, 0);
    ASSERT_EQ(save(owner, dir.file("plain.pdf")), 0) << lastMessage;
    std::string plain = readFile(dir.file("plain.pdf"));
    EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
    EXPECT_NE(plain.find("(Same text here)"), std::string::npos);
    EXPECT_NE(plain.find("(Page 2) Tj"), std::string::npos);
    EXPECT_TRUE(qpdfClean(dir.file("plain.pdf")));
}

TEST_F(SaveTest, FilesEncryptedByQpdfKeepTheirEncryptionAndData)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string source = write(sample(), "source.pdf");
    // The variants cover RC4 at 40 and 128 bits, AES-128 with and without object streams and
    // readable metadata, and AES-256 in both revisions. qpdf wants --allow-weak-crypto before it
    // writes RC4.
    const std::vector<std::vector<std::string>> variants {
        {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"},
        {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"},
        {"--encrypt", "u", "o", "128", "--use-aes=y", "--"},
        {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--cleartext-metadata",
            "--"},
        {"--object-streams=generate", "--encrypt", "u", "o", "256", "--"},
        {"--encrypt", "u", "o", "256", "--force-R5", "--"}};
    int i = 0;
    for (const auto& args : variants) {
        SCOPED_TRACE(std::to_string(i));
        std::string input = qpdf(source, args, "in" + std::to_string(i) + ".pdf");
        ASSERT_FALSE(input.empty());
        IPDoc* d = openPath(input, "u");
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        // The counter moves on here, after the trace and the input name have used it, so in0.pdf
        // and out0.pdf belong together.
        std::string out = dir.file("out" + std::to_string(i++) + ".pdf");
        ASSERT_EQ(save(d, out), 0) << lastMessage;
        EXPECT_EQ(qpdfCheck(out, "u"), 0);
        std::string ours, theirs;
        run({"/usr/bin/qpdf", "--show-encryption", "--password=o", out}, &ours);
        run({"/usr/bin/qpdf", "--show-encryption", "--password=o", input}, &theirs);
        // Reduces qpdf's report to what must survive: the first six characters hold the revision
        // ("R = 6" and its line end), followed by the stream method where that line exists. The
        // revision is needed because AES-256 files of revisions 5 and 6 share one stream method.
        // Permissions are not compared.
        auto method = [](const std::string& text) {
            size_t at = text.find("stream encryption method");
            return text.substr(0, 6) + (at == std::string::npos ? "" : text.substr(at, 40));
        };
        EXPECT_EQ(method(ours), method(theirs));
        IPDoc* back = openPath(out, "u");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(pageContent(back, 0), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
        EXPECT_EQ(title(back), "Same text here");
    }
}

TEST_F(SaveTest, Aes256OpenedWithTheOwnerPasswordSavesAsItWasOrAsAes128)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string input = qpdf(write(sample(), "source.pdf"), {"--encrypt", "u", "o", "256", "--"}, "in.pdf");
    ASSERT_FALSE(input.empty());
    struct Case {
        int V; // 0 keeps the encryption
        const char* reports;
    };
    // With 0 the file must stay at revision 6; with 4 it is re-encrypted and must come out at
    // revision 4.
    for (Case c : {Case {0, "R = 6"}, Case {4, "R = 4"}}) {
        SCOPED_TRACE(c.reports);
        IPDoc* d = openPath(input, "o");
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        // The new settings come from the aes-128 row, not from c.V, so a case with another value
        // would need its own row here.
        if (c.V)
            encrypt(d, kMethods[2], "u", "o");
        std::string out = dir.file(std::string("out") + std::to_string(c.V) + ".pdf");
        ASSERT_EQ(save(d, out), 0) << lastMessage;
        EXPECT_EQ(qpdfCheck(out, "u"), 0);
        std::string shown;
        run({"/usr/bin/qpdf", "--show-encryption", "--password=o", out}, &shown);
        EXPECT_NE(shown.find(c.reports), std::string::npos) << shown;
        std::string bytes = readFile(out);
        // /Perms belongs to the AES-256 form. It must be there when the encryption is kept and
        // gone after the change to AES-128; the comparison of two truth values checks both
        // directions.
        EXPECT_EQ(bytes.find("/Perms") != std::string::npos, c.V == 0);
        for (const char* password : {"u", "o"}) {
            IPDoc* back = openPath(out, password);
            ASSERT_NE(back, nullptr) << password << ": " << olkGetErrorMessage();
            EXPECT_EQ(title(back), "Same text here");
            EXPECT_EQ(pageContent(back, 0), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
        }
    }
}

} // namespace

namespace {

using namespace savetest;

// A save driven step by step with texts to redact (the selection's records
// are handed to the job directly): strings are redacted before they are
// encrypted, and text left in stream data makes the save fail, not succeed
// silently.
int saveRedacting(IPDoc* d, const std::string& path, const char* text)
{
    // The converted text is a separate allocation that the redaction record points to, so it is
    // freed only after the job has ended, and on the failing paths as well.
    IChar* wide = utf8toistrAlloc(text);
    IPRedaction redaction {wide, 0, 0};
    // The security settings are prepared before the job starts, and a failure here means no job is
    // started: job stays null and rc is returned unchanged.
    int rc = ipEncryptPrepare(d, &d->saveSecurity);
    SerialisationInfo* job = rc ? nullptr : szStart(path.c_str(), d);
    if (job) {
        szSetRedactions(job, &redaction, 1);
        // The loop runs over positions in the cross-reference list, not object numbers;
        // ipXRefGetRef turns each into a reference. The redactions must be set before it, since
        // strings are changed as objects are written.
        for (int i = 1; i < job->objectCount; i++)
            szWriteObject(job, ipXRefGetRef(d, i));
        rc = szEnd(job, 0);
    } else if (!rc) {
        // Reached only when the preparation succeeded but the job could not start, so the code has
        // to come from the library's last error.
        rc = olkGetError();
    }
    std::free(wide);
    return rc;
}

// The bytes a typed (UTF-8) password stands for: PDFDocEncoding up to
// revision 4, SASLprep at 5 and 6, the bytes given where neither applies.
TEST(PasswordBytes, PDFDocEncodingUpToRevision4AndSASLprepBeyond)
{
    // Each row gives a revision, the typed text and the expected bytes. For example, a typed
    // \xc3\xa4 becomes the single byte \xe4 at revision 4 but stays two bytes at revision 6.
    // Literals such as "a\x07" "b" are split because b is a hexadecimal digit and would otherwise
    // be read as part of the escape.
    const struct {
        int R;
        const char* typed;
        std::string bytes;
    } cases[] = {
        {4, "p\xc3\xa4ssw\xc3\xb6rd", "p\xe4ssw\xf6rd"},
        {2, "\xe2\x82\xac \xe2\x80\x94 \xc5\x81", "\xa0 \x84 \x95"}, // the codes PDFDocEncoding moves
        {3, "plain", "plain"},
        {4, "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"}, // not in PDFDocEncoding: as given
        {4, "p\xe4ss", "p\xe4ss"}, // not UTF-8: as given
        {6, "p\xc3\xa4ssw\xc3\xb6rd", "p\xc3\xa4ssw\xc3\xb6rd"},
        {6, "pa\xcc\x88sswo\xcc\x88rd", "p\xc3\xa4ssw\xc3\xb6rd"}, // composed
        {5, "a\xc2\xa0" "b\xc2\xad", "a b"}, // a space mapped, a soft hyphen dropped
        {6, "a\x07" "b", "a\x07" "b"}, // prohibited: as given
        {6, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.R) + " " + c.typed);
        char out[IP_PASSWORD_BYTES];
        int n = ipSecurityPasswordBytes(c.R, c.typed, static_cast<int>(std::strlen(c.typed)), out);
        // The result is measured by the returned length, not by a closing zero, so the empty
        // password gives n = 0 and an empty string.
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes);
        // Falling back to the bytes as given is an ordinary result and must not leave an error
        // behind.
        EXPECT_EQ(olkGetError(), 0);
    }
}

// Non-ASCII passwords of every revision: files qpdf encrypts open with them
// (and with the raw bytes an older writer used), and files saved with them
// open in qpdf and mutool.
TEST_F(SaveTest, NonAsciiPasswordsOpenAndSaveAsOtherReadersTakeThem)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    // Every character of both passwords exists in PDFDocEncoding, the euro sign included, so up to
    // revision 4 the converted bytes differ from the typed UTF-8.
    const std::string user = "p\xc3\xa4ssw\xc3\xb6rd", owner = "\xc3\x96wner \xe2\x82\xac";
    std::string source = write(sample(), "source.pdf");
    // Each row pairs qpdf's arguments with the matching row of kMethods, so reading qpdf's file
    // and writing our own are tested for the same method.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const Method* method;
    } variants[] = {
        {"rc4-40", {"--allow-weak-crypto", "--encrypt", user, owner, "40", "--"}, &kMethods[0]},
        {"rc4-128", {"--allow-weak-crypto", "--encrypt", user, owner, "128", "--use-aes=n", "--"}, &kMethods[1]},
        {"aes-128", {"--encrypt", user, owner, "128", "--use-aes=y", "--"}, &kMethods[2]},
        {"aes-256", {"--encrypt", user, owner, "256", "--"}, &kMethods[3]},
    };
    bool mutool = quarntest::haveOracle("/usr/bin/mutool");
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        std::string input = qpdf(source, v.args, std::string("q-") + v.name + ".pdf");
        ASSERT_FALSE(input.empty());
        for (const std::string& password : {user, owner}) {
            IPDoc* d = openPath(input, password.c_str());
            ASSERT_NE(d, nullptr) << password << ": " << olkGetErrorMessage();
            EXPECT_EQ(title(d), "Same text here");
        }
        // Only the last letter differs from the user password. Trying more than one byte form of a
        // password must not let a near miss in.
        EXPECT_EQ(openPath(input, "p\xc3\xa4ssw\xc3\xb6rt"), nullptr);
        EXPECT_EQ(olkGetError(), 29);

        IPDoc* d = open(sample());
        ASSERT_NE(d, nullptr);
        encrypt(d, *v.method, user, owner);
        std::string out = dir.file(std::string("ours-") + v.name + ".pdf");
        ASSERT_EQ(save(d, out), 0) << lastMessage;
        for (const std::string& password : {user, owner}) {
            SCOPED_TRACE(password);
            IPDoc* back = openPath(out, password.c_str());
            ASSERT_NE(back, nullptr) << olkGetErrorMessage();
            EXPECT_EQ(title(back), "Same text here");
            std::string report;
            EXPECT_EQ(qpdfCheck(out, password, &report), 0) << report;
            if (mutool) {
                EXPECT_EQ(run({"/usr/bin/mutool", "info", "-p", password, out}, &report), 0) << report;
                EXPECT_EQ(report.find("cannot authenticate"), std::string::npos) << report;
            }
        }
    }
    // A password that SASLprep changes (decomposed letters), and a file whose
    // maker took the typed UTF-8 bytes as they were at revision 4.
    std::string r6 = qpdf(source, {"--encrypt", user, owner, "256", "--"}, "r6.pdf");
    // The letters a and o are typed here with a separate combining diaeresis; SASLprep composes
    // them into the same bytes as the user password.
    EXPECT_NE(openPath(r6, "pa\xcc\x88sswo\xcc\x88rd"), nullptr) << olkGetErrorMessage();
    // In this mode qpdf uses the UTF-8 bytes unconverted, so the PDFDocEncoding form of the
    // password cannot match; the file opens only if the typed bytes are tried too.
    std::string raw = qpdf(source, {"--password-mode=bytes", "--encrypt", user, owner, "128", "--use-aes=y", "--"},
        "raw.pdf");
    ASSERT_FALSE(raw.empty());
    IPDoc* old = openPath(raw, user.c_str());
    ASSERT_NE(old, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(title(old), "Same text here");
}

TEST_F(SaveTest, RedactionComesBeforeEncryptionAndStreamsAreReported)
{
    PdfFile pdf = basicPdf(1);
    // One string is a plain literal and the other is UTF-16 with a byte order mark, so the
    // redaction has to find the word in both encodings, and with "secret" given in lower case.
    pdf.object(2, "<< /Title (Secret plan) /Subject <FEFF005300650063007200650074> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    encrypt(d, kMethods[2], "u", "o");
    ASSERT_EQ(saveRedacting(d, dir.file("r.pdf"), "secret"), 0) << olkGetErrorMessage();
    IPDoc* back = openPath(dir.file("r.pdf"), "u");
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(title(back), "XXXX plan");
    // Six letters become four X's, each two bytes wide after the 2-byte mark: 2 + 4 * 2 = 10. The
    // length is given because the zero bytes would otherwise end the string early.
    EXPECT_EQ(
        stringOf(back, ipRefNumber(back->xref->info), "Subject"), std::string("\xfe\xff\0X\0X\0X\0X", 10));
    // "Page" is in the content stream, which is copied as it is.
    std::string target = dir.file("s.pdf");
    ASSERT_TRUE(writeFile(target, "old contents"));
    IPDoc* other = open(basicPdf(1).build(), nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(saveRedacting(other, target, "page"), 26);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("cannot be redacted"), std::string::npos);
    // The job was started with this very path, so the old contents show that a failed save does
    // not touch the target.
    EXPECT_EQ(readFile(target), "old contents");
}

} // namespace
