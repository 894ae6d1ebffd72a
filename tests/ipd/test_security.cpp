// The Standard security handler against files that qpdf encrypts at test time
// (RC4 40 and 128 bits, AES-128, crypt filters, clear metadata, empty
// passwords, permissions, AES-256 revisions 5 and 6): password checks with the
// user, owner, empty and wrong passwords, the keys, and strings and streams
// decrypted as qpdf decrypts them. The Encrypt dictionary and trailer are read
// from the file with the library's interpreter. Skipped without qpdf or pikepdf.
#include "ipd_support.h"
#include "ipdecrypt.h"
#include "ipmd5.h"
#include "ipmemfeed.h"
#include "iprijndael.h"
#include "ipsettings.h"
#include "ipsha2.h"
#include "ipxref.h"
#include "test_security_support.h"

#include <map>
#include <vector>

using namespace securitytest;

namespace {

// A small document with strings of many lengths, a content stream and an XMP
// metadata stream.
const char* kMakePlain = R"PY(
import sys, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
page = pdf.pages[0]
page.Contents = pdf.make_stream(b"BT /F1 12 Tf 20 100 Td (Hello secret world) Tj ET\n" * 20)
pdf.docinfo['/Title'] = pikepdf.String("Secret title")
pdf.docinfo['/Subject'] = pikepdf.String(b"\x00\x01binary\xff\xfe and a longer text that spans blocks")
pdf.docinfo['/Keywords'] = pikepdf.String("exactly16bytes!!")
pdf.docinfo['/Author'] = pikepdf.String("")
extra = pdf.make_indirect(pikepdf.Dictionary(Kind=pikepdf.Name('/Test'), Short=pikepdf.String("a"),
    Data=pikepdf.Array([pikepdf.String("x" * 40), 7])))
pdf.Root.Extra = extra
meta = pdf.make_stream(b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
meta.Type = pikepdf.Name('/Metadata')
meta.Subtype = pikepdf.Name('/XML')
pdf.Root.Metadata = meta
pdf.save(sys.argv[1])
)PY";

// One way to encrypt the plain file. The name serves as the file name and as the key into
// Fixtures::files, the passwords and args go to qpdf, and kind is what the library must report
// once the file is open.
struct Variant {
    const char* name;
    const char* user;
    const char* owner;
    // Placed directly behind the two passwords on the qpdf command line, so the list starts with
    // the key length in bits, as in {"128", "--use-aes=n"}.
    std::vector<std::string> args; // after the key length
    const char* kind; // ipDocGetEncryptionKind
};

// The table drives both the making of the files and the expectations. "v4-rc4-clearmeta" forces
// crypt filters while keeping RC4, so it must still report "rc4-128": the kind follows the cipher
// and key length, not the V number.
const std::vector<Variant>& variants()
{
    static const std::vector<Variant> list = {
        {"rc4-40", "user", "owner", {"40"}, "rc4-40"},
        {"rc4-128", "user", "owner", {"128", "--use-aes=n"}, "rc4-128"},
        {"aes-128", "user", "owner", {"128", "--use-aes=y"}, "aes-128"},
        {"v4-rc4-clearmeta", "user", "owner", {"128", "--use-aes=n", "--force-V4", "--cleartext-metadata"},
            "rc4-128"},
        {"aes-128-clearmeta", "user", "owner", {"128", "--use-aes=y", "--cleartext-metadata"}, "aes-128"},
        {"empty-user", "", "owner", {"128", "--use-aes=y"}, "aes-128"},
        {"empty-owner", "user", "", {"128", "--use-aes=n"}, "rc4-128"},
        {"perms", "user", "owner",
            {"128", "--use-aes=y", "--print=low", "--modify=none", "--extract=n", "--annotate=n"}, "aes-128"},
        {"aes-256", "user", "owner", {"256"}, "aes-256"},
        {"aes-256-r5", "user", "owner", {"256", "--force-R5"}, "aes-256"},
        {"aes-256-empty-user", "", "owner", {"256", "--cleartext-metadata"}, "aes-256"},
    };
    return list;
}

// The encrypted files, made once for the whole run.
struct Fixtures {
    // Holds the plain file and the encrypted ones; since fixtures() keeps this object in a static,
    // the paths in files stay usable from one test to the next.
    TempDir dir;
    // Set as the last step of the constructor, so an early return for whatever reason leaves it
    // false.
    bool ok = false;
    // Keeps a missing tool, which skips the tests, apart from a tool that ran and failed, which
    // must fail them.
    bool oracleMissing = false; // qpdf or pikepdf
    // The reason for stopping early, shown by NEED_FIXTURES in its skip or failure message.
    std::string why;
    // Variant name to the path of its encrypted file.
    std::map<std::string, std::string> files;

    // Makes the plain file with pikepdf, then has qpdf encrypt it once per variant. It stops at
    // the first failure with the reason in why; files may then be partly filled, which is why
    // tests look at ok before using it.
    Fixtures()
    {
        if (!quarntest::haveProgram("/usr/bin/qpdf") || !quarntest::havePythonModule("pikepdf")) {
            why = "qpdf or pikepdf";
            oracleMissing = true;
            return;
        }
        std::string plain = dir.file("plain.pdf");
        if (python(kMakePlain, {plain}) != 0) {
            why = "pikepdf could not make the plain file";
            return;
        }
        for (const Variant& v : variants()) {
            std::string out = dir.file(std::string(v.name) + ".pdf");
            // Newer qpdf refuses RC4 without --allow-weak-crypto. Disabling object streams keeps
            // each object as plain "N 0 obj" text and gives a classic trailer, which load() and
            // objectStart() find by searching the bytes; with object streams those searches would
            // come up empty.
            std::vector<std::string> argv {"/usr/bin/qpdf", "--allow-weak-crypto", "--object-streams=disable",
                "--encrypt", v.user, v.owner};
            argv.insert(argv.end(), v.args.begin(), v.args.end());
            // The "--" ends qpdf's encryption options; what follows is the input and the output
            // file.
            argv.insert(argv.end(), {"--", plain, out});
            int rc = run(argv, nullptr);
            // qpdf exits with 3 when it wrote the output but had warnings, so that counts as
            // success.
            if (rc != 0 && rc != 3) {
                why = std::string("qpdf could not make ") + v.name;
                return;
            }
            files[v.name] = out;
        }
        ok = true;
    }
};

// The files are made on the first call, so a run that selects none of the tests using them does
// not start qpdf or Python.
Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

// Looks a variant up by name. An unknown name yields the first entry, rc4-40, so callers must pass
// a name from the table.
const Variant& variant(const std::string& name)
{
    for (const Variant& v : variants())
        if (name == v.name)
            return v;
    return variants()[0];
}

// Runs the security handler on a document without the cross-reference loader. A test calls load()
// to read a file and place its trailer and Encrypt dictionary in the document, then open() to
// check a password and derive the key, and then decrypted() or streamData(), which rely on the
// state open() left in doc->security. Tests of single rules skip load() and build dictionaries
// with parse().
class SecurityTest : public IpdTest
{
protected:
    // Closes the feeds that parse() and streamData() opened before the base class does its own
    // cleanup.
    void TearDown() override
    {
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        IpdTest::TearDown();
    }

    // Interprets PDF syntax with the document's context; the last value made.
    IPObj parse(const std::string& text)
    {
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        ipStreamSetFeed(stream, feed);
        // Operands left by an earlier parse would otherwise be taken for the result when the new
        // text yields no value.
        ipParseContextClearOperands(ctx);
        EXPECT_EQ(ipParseStream(ctx, stream, 0), 0) << olkGetErrorMessage() << " in " << text.substr(0, 200);
        IPObj value;
        ipObjSetNull(&value);
        // Text without a value leaves the null object, so callers test the type before using the
        // result. The value is copied out of the operand stack before the stack is cleared below.
        if (ipParseContextCount(ctx) > 0)
            value = *ipParseContextPop(ctx);
        ipParseContextClearOperands(ctx);
        return value;
    }

    // Where "N 0 obj" begins in the file, or npos.
    static size_t objectStart(const std::string& file, int number)
    {
        // The leading line break keeps a number from matching the tail of a longer one: a search
        // for object 2 looks for "\n2 0 obj" and so passes over "\n12 0 obj".
        std::string header = "\n" + std::to_string(number) + " 0 obj";
        size_t at = file.find(header);
        // Steps over the line break that was part of the search text, so the result points at the
        // number itself.
        return at == std::string::npos ? at : at + 1;
    }

    // The value of object N as the file stores it (strings still encrypted).
    IPObj rawObject(const std::string& file, int number)
    {
        size_t at = objectStart(file, number);
        // ASSERT macros return without a value and cannot be used in a function that has a result,
        // hence EXPECT followed by an explicit return.
        EXPECT_NE(at, std::string::npos) << "object " << number;
        if (at == std::string::npos)
            return *ipObjGetNull();
        // Moves behind the three letters of "obj" to the start of the value.
        at = file.find("obj", at) + 3;
        // For a stream object the text ends before "stream", so what gets parsed is its dictionary
        // alone. A keyword that is not found gives npos, the largest size_t, and loses in
        // std::min.
        size_t end = std::min(file.find("endobj", at), file.find("stream", at));
        return parse(file.substr(at, end - at));
    }

    // Reads the trailer and the Encrypt dictionary of a classic file into the
    // document, as the cross-reference loader leaves them.
    void install(const std::string& trailerText, int encryptNumber, const std::string& encryptText)
    {
        // Both texts go through the same parser the library uses on files, so the strings O and U
        // reach the handler as the interpreter reads them.
        IPObj trailer = parse(trailerText);
        ASSERT_EQ(trailer.type, IPOBJ_DICT);
        IPObj encrypt = parse(encryptText);
        ASSERT_EQ(encrypt.type, IPOBJ_DICT);
        // The trailer names the Encrypt dictionary by reference, so it is stored under its own
        // object number. encryptDict is then fetched through that reference, which makes it the
        // dictionary the document resolves to; tests that alter it rely on this.
        ASSERT_EQ(ipObjArrayStore(doc, encryptNumber, 0, &encrypt), 0);
        doc->xref->trailer = trailer.v.dict;
        doc->xref->encrypt = ipRefMake(encryptNumber, 0);
        trailerDict = trailer.v.dict;
        encryptDict = ipDocResolveRef(doc, doc->xref->encrypt)->v.dict;
    }

    // Reads the file and finds the Encrypt object by way of the trailer. The bytes stay in the
    // member file, from which rawObject() and streamData() cut their objects, so these work on the
    // file loaded last.
    void load(const std::string& path)
    {
        file = readFile(path);
        // The search runs from the end, so the last trailer in the file is the one used.
        size_t t = file.rfind("trailer");
        ASSERT_NE(t, std::string::npos);
        // The 7 is the length of "trailer": the text starts behind the keyword and stops just
        // before "startxref".
        std::string trailerText = file.substr(t + 7, file.find("startxref", t) - t - 7);
        // This first parse serves to learn the number of the Encrypt object; install() parses the
        // same text again for the document.
        IPObj trailer = parse(trailerText);
        IPObj* ref = ipDictGet(trailer.v.dict, "Encrypt", IPOBJ_REF);
        ASSERT_NE(ref, nullptr);
        int n = ipRefNumber(ref->v.ref);
        size_t at = objectStart(file, n);
        ASSERT_NE(at, std::string::npos);
        at = file.find("obj", at) + 3;
        install(trailerText, n, file.substr(at, file.find("endobj", at) - at));
        // Clears whatever the loading left, so an error seen later comes from the step under test.
        olkClearError();
    }

    // Puts the password on the thread, where ipDecryptSetup takes it from, and runs the setup on
    // the dictionaries load() left. The result is 0 or an error code, such as 29 for a password
    // that does not fit.
    int open(const char* password)
    {
        ipSetUserPassword(password, static_cast<int>(std::strlen(password)));
        // Tests open the same document several times. Starting both states afresh means that a key
        // or password from the previous attempt cannot make a wrong password look right.
        ipSecurityInit(&doc->security);
        ipSecurityInit(&doc->saveSecurity);
        olkClearError();
        return ipDecryptSetup(doc, trailerDict, encryptDict);
    }

    // Decrypts a string of object number, generation 0, in place. Copying the IPObj does not copy
    // the string behind it, so passing the same parsed string twice would decrypt it twice; tests
    // fetch each one once.
    std::string decrypted(IPObj value, int number)
    {
        EXPECT_EQ(value.type, IPOBJ_STRING);
        if (value.type != IPOBJ_STRING)
            return "";
        ipDecryptString(doc, value.v.string, number, 0);
        return std::string(
            ipStringGetData(value.v.string), static_cast<size_t>(ipStringGetLength(value.v.string)));
    }

    // The data of stream object N read through a file feed whose decryption
    // ipDecryptStream set up.
    std::string streamData(const std::string& path, int number)
    {
        // Positions refer to the bytes kept by load(), while the feed reads from path, so path
        // must be the file loaded last.
        size_t at = objectStart(file, number);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos)
            return "";
        IPObj dict = rawObject(file, number);
        IPObj* length = ipDictGet(dict.v.dict, "Length", IPOBJ_INT);
        EXPECT_NE(length, nullptr);
        // The data starts behind the line end that follows the keyword, which may be CR LF or a
        // single LF. Starting one byte off would shift the cipher input and spoil the result.
        size_t data = file.find("stream", at) + 6;
        if (file[data] == '\r')
            data++;
        if (file[data] == '\n')
            data++;
        // A missing Length has already been recorded as a failure above; length 0 then lets the
        // test go on without a null access.
        IPFeed* feed = ipFileFeedCreate(path.c_str(), static_cast<int64_t>(data), length ? length->v.i : 0);
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        ipStreamSetDict(stream, dict.v.dict);
        ipStreamSetFeed(stream, feed);
        // The stream needs its dictionary and feed before this call, because the decryption is set
        // up on the feed that is drained next.
        ipDecryptStream(doc, stream, number, 0);
        // Reads the feed and not the stream, so the data is decrypted but keeps its filter
        // encoding. That is the same form qpdf gives with --raw-stream-data.
        return drain(feed);
    }

    // The reference result: qpdf decrypts the stream of the object and leaves its filters in
    // place. The exit status is not looked at, so the caller has to check that the result is not
    // empty.
    static std::string qpdfRaw(const std::string& path, const char* password, int number)
    {
        std::string out;
        run({"/usr/bin/qpdf", std::string("--password=") + password,
                "--show-object=" + std::to_string(number), "--raw-stream-data", path},
            &out);
        return out;
    }

    // Copies the thread's password out to learn its length. The buffer has room for the 32 bytes
    // of a padded password and a terminator.
    int threadPasswordLength()
    {
        char buffer[33];
        return ipGetUserPassword(buffer);
    }

    // Feeds opened by the helpers, kept until TearDown() closes them.
    std::vector<IPFeed*> feeds;
    // Bytes of the file loaded last.
    std::string file;
    // Set by install() and passed to the setup by open(). A test may change an entry in these
    // dictionaries between load() and open() to see how the handler takes it.
    IPDict* trailerDict = nullptr;
    IPDict* encryptDict = nullptr;
};

// Must come first in a test that uses the files. It is a macro because skipping and ASSERT have to
// return from the test body itself, and the do-while makes it a single statement.
#define NEED_FIXTURES()                                                                                      \
    do {                                                                                                     \
        QUARN_NEED_ORACLE(!fixtures().oracleMissing, fixtures().why);                                        \
        ASSERT_TRUE(fixtures().ok) << fixtures().why;                                                        \
    } while (0)

} // namespace

// Loads the variant anew for each case, so the cases do not depend on their order.
TEST_F(SecurityTest, UserAndOwnerPasswordsOpenWrongOnesGive29)
{
    NEED_FIXTURES();
    struct Case {
        const char* variant;
        const char* password;
        int rc;
    };
    // Several wrong passwords are near misses: "User" differs in case, "userx" has one character
    // too many and "use" one too few. For "empty-owner" the empty password must fail, since an
    // owner password left empty does not mean that an empty one opens the file.
    const Case cases[] = {
        {"rc4-40", "user", 0},
        {"rc4-40", "owner", 0},
        {"rc4-40", "wrong", 29},
        {"rc4-40", "", 29},
        {"rc4-128", "user", 0},
        {"rc4-128", "owner", 0},
        {"rc4-128", "User", 29},
        {"rc4-128", "", 29},
        {"aes-128", "user", 0},
        {"aes-128", "owner", 0},
        {"aes-128", "userx", 29},
        {"aes-128", "", 29},
        {"v4-rc4-clearmeta", "user", 0},
        {"v4-rc4-clearmeta", "owner", 0},
        {"v4-rc4-clearmeta", "x", 29},
        {"aes-128-clearmeta", "user", 0},
        {"aes-128-clearmeta", "owner", 0},
        {"empty-user", "", 0},
        {"empty-user", "owner", 0},
        {"empty-user", "user", 29},
        {"empty-owner", "user", 0},
        {"empty-owner", "", 29},
        {"aes-256", "user", 0},
        {"aes-256", "owner", 0},
        {"aes-256", "use", 29},
        {"aes-256", "", 29},
        {"aes-256-r5", "user", 0},
        {"aes-256-r5", "owner", 0},
        {"aes-256-r5", "Owner", 29},
        {"aes-256-empty-user", "", 0},
        {"aes-256-empty-user", "owner", 0},
        {"aes-256-empty-user", "user", 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " with '" + c.password + "'");
        // Each load parses the dictionaries again, so nothing an earlier case did to them carries
        // over.
        load(fixtures().files[c.variant]);
        EXPECT_EQ(open(c.password), c.rc) << olkGetErrorMessage();
        if (c.rc == 29) {
            EXPECT_STREQ(olkGetErrorMessage(), "Invalid user password");
            continue;
        }
        EXPECT_STREQ(ipDocGetEncryptionKind(doc), variant(c.variant).kind);
        // The save settings start as a copy of the read state.
        EXPECT_EQ(std::memcmp(&doc->security, &doc->saveSecurity, sizeof(IPSecurity)), 0);
    }
}

// Goes through three damaged states of one AES-256 dictionary. The changes add up: P stays altered
// while Perms is replaced, and both stay altered when UE is cut short.
TEST_F(SecurityTest, Aes256PermsDecidesPAndAMismatchStillOpens)
{
    NEED_FIXTURES();
    load(fixtures().files["aes-256"]);
    // P tampered with: Perms, checked under the file key, wins.
    ASSERT_EQ(ipDictPutIntStr(encryptDict, "P", -3904), 0);
    ASSERT_EQ(open("user"), 0) << olkGetErrorMessage();
    // The file was made without restrictions, so its encrypted Perms holds -4. Getting -4 here and
    // not -3904 shows that the value came from Perms.
    EXPECT_EQ(doc->security.P, -4);
    // In bytes: 32 for a 256-bit key.
    EXPECT_EQ(doc->security.keyLength, 32);
    // Perms that do not decrypt to its marker: the file opens with P.
    IPString* junk = ipStringCreate(doc->arena, "0123456789abcdef", 16);
    IPObj value;
    ASSERT_EQ(ipDictPut(encryptDict, ipNameIntern("Perms"), ipObjSetString(junk, &value)), 0);
    ASSERT_EQ(open("owner"), 0) << olkGetErrorMessage();
    // -3904 is 0xFFFFF0C0, so the bits of 0xF0C0 are set already and the result is still -3904.
    // Unlike in the first step, the altered P now takes effect.
    EXPECT_EQ(doc->security.P, -3904 | 0xF0C0);
    // A truncated UE cannot give a key: the dictionary is broken, not the password.
    IPString* shortUE = ipStringCreate(doc->arena, "short", 5);
    ASSERT_EQ(ipDictPut(encryptDict, ipNameIntern("UE"), ipObjSetString(shortUE, &value)), 0);
    // The user password leads to the file key by way of UE and the owner password by way of OE, so
    // this step has to use the user password. U is intact and accepts it; the failure comes
    // afterwards and must be 34, not 29.
    EXPECT_EQ(open("user"), 34);
}

TEST_F(SecurityTest, Sha2KnownAnswers)
{
    // The lengths are chosen so that the padding needs a second block. SHA-256 has 64-byte blocks:
    // 56 bytes plus the marker byte plus an 8-byte length make 65. SHA-384 and SHA-512 have
    // 128-byte blocks: 112 + 1 + 16 = 129.
    const std::string twoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string twoBlocks512 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                                     "klmnopqrlmnopqrsmnopqrstnopqrstu";
    struct Case {
        int bits;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {384, "abc",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {512, "abc",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f"},
        {256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {256, twoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {384, twoBlocks512,
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {512, twoBlocks512,
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
            "c7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " of '" + c.message + "'");
        uint8_t digest[64];
        // The returned digest size, 32, 48 or 64 bytes, controls how much is turned to hex, so a
        // wrong size also shows up in the comparison.
        int n = ipSha2(c.bits, reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(), digest);
        std::string hex;
        for (int i = 0; i < n; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            hex += two;
        }
        EXPECT_EQ(hex, c.digest);
        // Fed in pieces of 1 and 7 bytes the digest is the same.
        IPSha2 hash;
        ipSha2Init(&hash, c.bits);
        // The piece size follows from the offset: 1 byte at an even offset, 7 at an odd one, which
        // gives the offsets 0, 1, 8, 9, 16 and so on. The last piece is cut to what remains: "abc"
        // is fed as 1 byte and then 2. The empty message skips the loop and goes straight to the
        // final step.
        for (size_t at = 0; at < c.message.size(); at += (at % 2 ? 7 : 1))
            ipSha2Update(&hash, reinterpret_cast<const uint8_t*>(c.message.data()) + at,
                std::min<size_t>(at % 2 ? 7 : 1, c.message.size() - at));
        uint8_t pieces[64];
        EXPECT_EQ(ipSha2Final(&hash, pieces), n);
        EXPECT_EQ(std::memcmp(pieces, digest, static_cast<size_t>(n)), 0);
    }
}

// The cipher library is loaded when a cipher or digest is first needed: a
// start that opens a plain file does not pay for loading it.
TEST_F(SecurityTest, TheCipherLibraryIsLoadedOnlyWhereAFileIsEncrypted)
{
    NEED_FIXTURES();
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    struct {
        std::string path;
        bool loads;
    } cases[] = {
        {fixtures().dir.file("plain.pdf"), false},
        {fixtures().files["rc4-40"], true},
        {fixtures().files["aes-256"], true},
    };
    // The same password is passed for the plain file as well, so the runs differ in nothing but
    // the file they open.
    for (const auto& c : cases) {
        std::string out, errors;
        // The tool runs as its own process because this one may have loaded the library already in
        // an earlier test. LD_DEBUG=files makes the dynamic loader report the files it loads on
        // the error output, which is searched below.
        EXPECT_EQ(quarntest::runSeparately(
                      {"/usr/bin/env", "LD_DEBUG=files", tool, "info", c.path, "--password", "user"}, &out, &errors),
            0)
            << c.path << errors;
        EXPECT_EQ(errors.find("file=libnettle") != std::string::npos, c.loads) << c.path;
    }
}

// Follows the passwords through the state: an owner password yields the user password, while a
// user password yields no owner access until the owner password has been checked.
TEST_F(SecurityTest, OwnerPasswordGivesOwnerAccessAndTheUserPasswordToTheThread)
{
    NEED_FIXTURES();
    load(fixtures().files["aes-128"]);
    ASSERT_EQ(open("owner"), 0);
    // The thread now holds the padded user password, which opens the file again.
    EXPECT_EQ(threadPasswordLength(), 32);
    // For these revisions O holds the padded user password encrypted under a key made from the
    // owner password, so the owner can recover it. The comparison takes four bytes because padding
    // follows them.
    EXPECT_EQ(std::string(doc->security.userPassword, 4), "user");
    EXPECT_EQ(ipDocHasOwnerAccess(doc), 1);
    // The password is deliberately not set again: with the read state reset, the setup can succeed
    // only with what the first open left on the thread.
    ipSecurityInit(&doc->security);
    olkClearError();
    EXPECT_EQ(ipDecryptSetup(doc, trailerDict, encryptDict), 0);

    // The user password alone gives no owner access...
    load(fixtures().files["aes-128"]);
    ASSERT_EQ(open("user"), 0);
    EXPECT_EQ(ipDocHasOwnerAccess(doc), 0);
    EXPECT_EQ(ipDocCheckOwnerPassword(doc, "owner", 5), 1);
    // The wrong password is tried after the right one, so the check below also shows that a failed
    // attempt does not take the access away again.
    EXPECT_EQ(ipDocCheckOwnerPassword(doc, "nope", 4), 0);
    // ...until the right owner password was checked, which is then kept.
    EXPECT_EQ(ipDocHasOwnerAccess(doc), 1);

    // ...unless the owner password is empty (O made from the user password).
    load(fixtures().files["empty-owner"]);
    ASSERT_EQ(open("user"), 0);
    EXPECT_EQ(ipDocHasOwnerAccess(doc), 1);
    char buffer[33];
    // The result is the length of the password, 0 for the empty one.
    EXPECT_EQ(ipDocGetOwnerPassword(doc, buffer), 0);
}

TEST_F(SecurityTest, EmptyUserPasswordIsReportedAsOpening)
{
    NEED_FIXTURES();
    load(fixtures().files["empty-user"]);
    ASSERT_EQ(open(""), 0);
    EXPECT_EQ(ipDocEmptyUserPasswordOpens(doc), 1);
    char buffer[33];
    EXPECT_EQ(ipDocGetUserPassword(doc, buffer), 0);

    load(fixtures().files["aes-128"]);
    ASSERT_EQ(open("user"), 0);
    EXPECT_EQ(ipDocEmptyUserPasswordOpens(doc), 0);
    // The length comes back without the padding: 4 for "user", with the buffer terminated behind
    // it.
    EXPECT_EQ(ipDocGetUserPassword(doc, buffer), 4);
    EXPECT_STREQ(buffer, "user");
    EXPECT_EQ(olkGetError(), 0); // the checks leave no error behind
}

// Computes O and U from the known passwords and compares them with what qpdf stored. This covers
// the making of these entries, where the other tests cover the checking of them.
TEST_F(SecurityTest, KeysMatchTheFilesOAndU)
{
    NEED_FIXTURES();
    for (const char* name : {"rc4-40", "rc4-128", "aes-128", "v4-rc4-clearmeta"}) {
        SCOPED_TRACE(name);
        load(fixtures().files[name]);
        ASSERT_EQ(open("user"), 0);
        uint8_t o[32];
        // Uses the state of the opened file, because the revision and key length it holds decide
        // how O is computed.
        ipSecurityComputeO(&doc->security, "owner", 5, "user", 4, o);
        IPObj* stored = ipDictGet(encryptDict, "O", IPOBJ_STRING);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(o), 32)),
            hex(std::string(ipStringGetData(stored->v.string), 32)));
        uint8_t u[32];
        // Works on a copy, so the file key found by open() stays as it was for the comparison at
        // the end of the loop.
        IPSecurity copy = doc->security;
        ASSERT_EQ(ipSecurityComputeU(&copy, "user", 4, encryptDict, trailerDict, u), 0);
        stored = ipDictGet(encryptDict, "U", IPOBJ_STRING);
        // Revision 2 defines the whole 32 bytes of U. From revision 3 on the first 16 are
        // significant and the rest is arbitrary filling, so comparing those would fail on correct
        // files.
        size_t n = doc->security.R == 2 ? 32 : 16;
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(u), n)),
            hex(std::string(ipStringGetData(stored->v.string), n)));
        EXPECT_EQ(std::memcmp(copy.fileKey, doc->security.fileKey, doc->security.keyLength), 0);
    }
}

TEST_F(SecurityTest, StringsDecryptToWhatWasEncrypted)
{
    NEED_FIXTURES();
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: 2 + 6 + 2 + 36 = 46. The literal is split after "\x01" since the b of "binary" is
    // a hex digit and would be read as part of the escape.
    const std::string subject("\x00\x01"
                              "binary\xff\xfe and a longer text that spans blocks",
        46);
    for (const char* name : {"rc4-40", "rc4-128", "aes-128", "v4-rc4-clearmeta", "empty-user"}) {
        SCOPED_TRACE(name);
        load(fixtures().files[name]);
        ASSERT_EQ(open(variant(name).user), 0);
        // In these files object 2 is the information dictionary and object 3 the Extra dictionary.
        // The number passed to decrypted() must be that of the object holding the string, as it
        // goes into the key.
        IPObj info = rawObject(file, 2);
        ASSERT_EQ(info.type, IPOBJ_DICT);
        EXPECT_EQ(decrypted(*ipDictGet(info.v.dict, "Title", IPOBJ_STRING), 2), "Secret title");
        EXPECT_EQ(decrypted(*ipDictGet(info.v.dict, "Subject", IPOBJ_STRING), 2), subject);
        EXPECT_EQ(decrypted(*ipDictGet(info.v.dict, "Keywords", IPOBJ_STRING), 2), "exactly16bytes!!");
        EXPECT_EQ(decrypted(*ipDictGet(info.v.dict, "Author", IPOBJ_STRING), 2), "");
        IPObj extra = rawObject(file, 3);
        ASSERT_EQ(extra.type, IPOBJ_DICT);
        EXPECT_EQ(decrypted(*ipDictGet(extra.v.dict, "Short", IPOBJ_STRING), 3), "a");
        IPObj* data = ipDictGet(extra.v.dict, "Data", IPOBJ_ARRAY);
        ASSERT_NE(data, nullptr);
        // A string inside an array has no number of its own and is decrypted with that of the
        // enclosing object, here 3.
        EXPECT_EQ(decrypted(data->v.array->items[0], 3), std::string(40, 'x'));
    }
}

// Compares the decrypted but still filter-encoded bytes with qpdf's, so that an error in
// decryption is not mixed up with one in a filter.
TEST_F(SecurityTest, StreamsDecryptAsQpdfDecryptsThem)
{
    NEED_FIXTURES();
    for (const char* name : {"rc4-40", "rc4-128", "aes-128", "v4-rc4-clearmeta", "aes-128-clearmeta"}) {
        SCOPED_TRACE(name);
        const std::string& path = fixtures().files[name];
        load(path);
        ASSERT_EQ(open("owner"), 0);
        // Every stream object of the file: contents and metadata.
        int streams = 0;
        // Tries the numbers 1 to 19 and passes over those the file does not have, so the test does
        // not depend on how qpdf numbers the objects of this small document.
        for (int n = 1; n < 20; ++n) {
            size_t at = objectStart(file, n);
            if (at == std::string::npos)
                continue;
            size_t end = file.find("endobj", at);
            size_t s = file.find("stream", at);
            // A "stream" found behind the object's "endobj" belongs to a later object, so this one
            // has no data.
            if (s == std::string::npos || s > end)
                continue;
            SCOPED_TRACE("object " + std::to_string(n));
            std::string expected = qpdfRaw(path, "owner", n);
            // Nothing from qpdf means that the reference itself failed; going on would compare
            // against an empty result.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(hex(streamData(path, n)), hex(expected));
            streams++;
        }
        // The page contents and the metadata must both have been met; otherwise a search that
        // finds nothing would pass.
        EXPECT_GE(streams, 2);
    }
}

TEST_F(SecurityTest, PermissionsReadBack)
{
    NEED_FIXTURES();
    load(fixtures().files["perms"]);
    ASSERT_EQ(open("user"), 0);
    IPObj* p = ipDictGet(encryptDict, "P", IPOBJ_INT);
    ASSERT_NE(p, nullptr);
    // The result is P with the bits of 0xF0C0 switched on, whatever the file says about them.
    EXPECT_EQ(ipDocReadPermissions(doc), p->v.i | 0xF0C0);
    EXPECT_EQ(doc->security.P, p->v.i | 0xF0C0);
    // qpdf --print=low --modify=none --extract=n --annotate=n
    int highQuality = -1;
    // Printing as such is the return value, and the quality comes back through the pointer. The
    // variable starts at -1, so a call that leaves it unset cannot pass for the expected 0.
    EXPECT_EQ(ipDocCanPrint(doc, &highQuality), IP_PERM_PRINT);
    EXPECT_EQ(highQuality, 0);
    EXPECT_EQ(ipDocGetCopyPermission(doc), 0);
    EXPECT_EQ(ipDocCanExtract(doc), 1); // extraction for accessibility stays allowed
    EXPECT_EQ(ipDocGetChangeLevel(doc), 0);
    EXPECT_EQ(ipDocChangesAllowed(doc), 0);

    load(fixtures().files["aes-128"]);
    ASSERT_EQ(open("user"), 0);
    // -4 has every bit but the lowest two set, so nothing is restricted and the checks below give
    // their highest answers.
    EXPECT_EQ(ipDocReadPermissions(doc), -4);
    EXPECT_EQ(ipDocCanPrint(doc, &highQuality), IP_PERM_PRINT);
    EXPECT_EQ(highQuality, 1);
    EXPECT_EQ(ipDocGetChangeLevel(doc), 5);
    EXPECT_EQ(ipDocLevelAllowsEdit(doc), 1);
    EXPECT_EQ(ipDocLevelAllowsComments(doc), 1);
}

// Opens the files the way a program does, through ipDocCreate and the real cross-reference loader,
// and not through load() and open().
TEST_F(SecurityTest, EncryptedFilesOpenAndReadLikeQpdf)
{
    NEED_FIXTURES();
    for (const char* name : {"rc4-40", "rc4-128", "aes-128", "v4-rc4-clearmeta", "aes-128-clearmeta", "empty-user",
             "perms", "aes-256", "aes-256-r5", "aes-256-empty-user"}) {
        SCOPED_TRACE(name);
        const std::string& path = fixtures().files[name];
        for (const char* password : {variant(name).user, variant(name).owner}) {
            SCOPED_TRACE(std::string("password '") + password + "'");
            int objects = 0;
            compareWithOracle(path, password, &objects);
            // Guards against a comparison that passes because it found hardly any objects.
            EXPECT_GE(objects, 7);
        }
        // The password has to be on the thread before ipDocCreate, which takes no password
        // argument.
        ipSetUserPassword(variant(name).user, static_cast<int>(std::strlen(variant(name).user)));
        IPDoc* opened = ipDocCreate(path.c_str());
        ASSERT_NE(opened, nullptr) << olkGetErrorMessage();
        EXPECT_STREQ(ipDocGetEncryptionKind(opened), variant(name).kind);
        // The metadata stream decodes to its text whether or not it was encrypted.
        IPObj* meta = ipDictGet(ipDocGetCatalog(opened), "Metadata", IPOBJ_STREAM);
        ASSERT_NE(meta, nullptr);
        ASSERT_EQ(ipStreamRewind(meta->v.stream), 0);
        char buffer[256];
        int n = ipStreamRead(meta->v.stream, buffer, sizeof buffer);
        // rfind with position 0 tests whether the text starts with the marker. A failed read gives
        // an empty string, for which the result is npos and the check fails.
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0).rfind("<?xpacket", 0), 0u);
        ipDocFree(opened);
    }
}

// The password problem must reach the caller through ipDocCreate: no document, and the code 29
// left as the current error.
TEST_F(SecurityTest, OpeningFailsWithTheRightCode)
{
    NEED_FIXTURES();
    struct Case {
        const char* variant;
        const char* password;
        int rc;
    };
    for (Case c : {Case {"aes-128", "wrong", 29}, Case {"rc4-40", "", 29}, Case {"empty-owner", "", 29},
             Case {"aes-256", "wrong", 29}, Case {"aes-256-r5", "", 29}}) {
        SCOPED_TRACE(std::string(c.variant) + " with '" + c.password + "'");
        ipSetUserPassword(c.password, static_cast<int>(std::strlen(c.password)));
        // The previous case left 29 behind, which would hide a failure that sets no error of its
        // own.
        olkClearError();
        EXPECT_EQ(ipDocCreate(fixtures().files[c.variant].c_str()), nullptr);
        EXPECT_EQ(olkGetError(), c.rc) << olkGetErrorMessage();
    }
    // After the password is stored on the thread, the next attempt opens.
    ipSetUserPassword("user", 4);
    IPDoc* opened = ipDocCreate(fixtures().files["aes-128"].c_str());
    EXPECT_NE(opened, nullptr);
    ipDocFree(opened);
}

// ---------------------------------------------------------------------------
// The record-level rules, on dictionaries made in memory.

TEST_F(SecurityTest, CryptFiltersOfV4AreReadIntoTheirPlaces)
{
    // Differs on purpose from what qpdf writes: streams, strings and embedded files each name
    // another filter, and "Other" is defined in CF but not used by them.
    IPObj encrypt
        = parse("<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /StmF /StdCF /StrF /StrCF /EFF /EmbCF"
                " /CF << /StdCF << /CFM /AESV2 /Length 16 /AuthEvent /EFOpen >>"
                " /StrCF << /CFM /V2 /Length 16 >> /EmbCF << /CFM /AESV2 /AuthEvent /EFOpen >>"
                " /Other << /CFM /V2 >> >>"
                " /O <00> /U <00> >>");
    IPObj trailer = parse("<< /ID [<0102> <0304>] >>");
    ipSetUserPassword("", 0);
    // The password fails (O and U are made up) but the crypt filters are read first.
    EXPECT_EQ(ipDecryptSetup(doc, trailer.v.dict, encrypt.v.dict), 29);
    IPSecurity& s = doc->security;
    EXPECT_STREQ(ipNameGetStr(s.cryptFilters[IP_CF_IDENTITY].name), "Identity");
    EXPECT_EQ(s.cryptFilters[IP_CF_STMF].method, IP_CRYPT_AESV2);
    EXPECT_EQ(
        s.cryptFilters[IP_CF_STMF].authEvent, IP_CRYPT_DOC_OPEN); // StmF and StrF open with the document
    EXPECT_EQ(s.cryptFilters[IP_CF_STRF].method, IP_CRYPT_V2);
    EXPECT_STREQ(ipNameGetStr(s.cryptFilters[IP_CF_EFF].name), "EmbCF");
    // EFF keeps the EFOpen event it was given, while for StmF the same entry was overridden above.
    EXPECT_EQ(s.cryptFilters[IP_CF_EFF].authEvent, IP_CRYPT_EF_OPEN);
    // Four places are fixed, for Identity, StmF, StrF and EFF. "Other" is the one filter not used
    // by them and follows at index 4, which makes 5.
    EXPECT_EQ(s.cryptFilterCount, 5);
    EXPECT_STREQ(ipNameGetStr(s.cryptFilters[4].name), "Other");
    EXPECT_EQ(ipDecryptFindCryptFilter(&s, ipNameIntern("Other")), &s.cryptFilters[4]);
    EXPECT_EQ(ipDecryptFindCryptFilter(&s, ipNameIntern("Identity")), &s.cryptFilters[IP_CF_IDENTITY]);
    // An unknown name and a null name both fall back to the filter for streams.
    EXPECT_EQ(ipDecryptFindCryptFilter(&s, ipNameIntern("Unknown")), &s.cryptFilters[IP_CF_STMF]);
    EXPECT_EQ(ipDecryptFindCryptFilter(&s, nullptr), &s.cryptFilters[IP_CF_STMF]);
}

TEST_F(SecurityTest, EncryptDictionaryErrors)
{
    struct Case {
        const char* encrypt;
        const char* trailer;
        int rc;
        const char* message;
    };
    // 24 stands for a filter or a pair of V and R that is not supported, 34 for an entry that is
    // missing or too short and 35 for one of the wrong type. Several dictionaries lack more than
    // one entry, so the rows also fix the order of the checks: "/V 4 /R 4" complains about CF
    // before O, P or ID. The V 5, R 6 row has no ID in its trailer and still gets as far as U, as
    // that revision does not need it.
    const Case cases[] = {
        {"<< /Filter /Foo /V 1 /R 2 >>", "<< >>", 24, "Encryption filter 'Foo' not supported"},
        {"<< /Filter /Standard /R 2 >>", "<< >>", 34, "/V (Version) missing from encryption"},
        {"<< /V 4 /R 4 >>", "<< >>", 34, "/CF missing from Encrypt V4 dictionary"},
        {"<< /V 2 >>", "<< >>", 34, "/R (Revision) missing from encryption"},
        {"<< /V 1 /R 2 /P -4 /U <00> >>", "<< /ID [<01><01>] >>", 34, "No owner key in encrypt dict"},
        {"<< /V 1 /R 2 /O <00> /U <00> >>", "<< /ID [<01><01>] >>", 34, "No permissions key in encrypt dict"},
        {"<< /V 1 /R 2 /O <00> /P -4 >>", "<< >>", 34, "/ID missing from trailer. Cannot decrypt"},
        {"<< /V 1 /R 2 /O <00> /P -4 >>", "<< /ID [1 2] >>", 35, "Expected string for ID[1]"},
        {"<< /V 5 /R 4 /O <00> /P -4 >>", "<< /ID [<01><01>] >>", 24, "Encryption V 5, R 4 is not supported"},
        {"<< /V 4 /R 6 /O <00> /P -4 >>", "<< /ID [<01><01>] >>", 24, "Encryption V 4, R 6 is not supported"},
        {"<< /V 5 /R 6 /CF << /S << /CFM /AESV3 >> >> /StmF /S /StrF /S /O <00> /U <00> /P -4 >>", "<< >>", 34,
            "User key missing or too short in encrypt dict"},
        {"<< /V 4 /R 7 /O <00> /P -4 >>", "<< /ID [<01><01>] >>", 24, "Encryption V 4, R 7 is not supported"},
    };
    ipSetUserPassword("", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encrypt);
        IPObj encrypt = parse(c.encrypt);
        IPObj trailer = parse(c.trailer);
        olkClearError();
        EXPECT_EQ(ipDecryptSetup(doc, trailer.v.dict, encrypt.v.dict), c.rc);
        EXPECT_STREQ(olkGetErrorMessage(), c.message);
    }
    // A dictionary without U passes the user check without comparison.
    IPObj encrypt = parse("<< /V 1 /R 2 /O <00> /P -4 >>");
    IPObj trailer = parse("<< /ID [<01><01>] >>");
    EXPECT_EQ(ipDecryptSetup(doc, trailer.v.dict, encrypt.v.dict), 0);
    // 40 bits apply although the dictionary has no Length.
    EXPECT_STREQ(ipDocGetEncryptionKind(doc), "rc4-40");
}

TEST_F(SecurityTest, HostileEncryptDictionariesFailCleanly)
{
    // Forty filters whose Length runs from 0 to 39000, followed by an entry that is not a
    // dictionary. Streams and strings both use F3, which claims 3000.
    std::string manyFilters = "<< /V 4 /R 4 /StmF /F3 /StrF /F3 /O <01> /U <02> /P 0 /CF <<";
    for (int i = 0; i < 40; ++i)
        manyFilters
            += " /F" + std::to_string(i) + " << /CFM /AESV2 /Length " + std::to_string(i * 1000) + " >>";
    manyFilters += " /Bad 7 >> >>";
    // Lengths that are negative or huge, numbers out of range, and entries of the wrong type. The
    // last case points into manyFilters, so that string must not change from here on.
    const char* cases[] = {
        "<< /V 2 /R 3 /Length -8 /O <01> /U <02> /P 0 >>",
        "<< /V 2 /R 3 /Length 999999999 /O <01> /U <02> /P 0 >>",
        "<< /V -3 /R -1 /O () /U () /P 2147483647 >>",
        "<< /V 1 /R 2 /O 5 /U [1] /P /X >>",
        "<< /V 4 /R 4 /CF << /StdCF 5 >> /StmF /StdCF /StrF [/StdCF] /O <01> /P 0 >>",
        manyFilters.c_str(),
    };
    IPObj trailer = parse("<< /ID [<> <>] >>");
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        IPObj encrypt = parse(text);
        ASSERT_EQ(encrypt.type, IPOBJ_DICT);
        ipSetUserPassword("pw", 2);
        int rc = ipDecryptSetup(doc, trailer.v.dict, encrypt.v.dict);
        // Which of the three codes comes back depends on how far the dictionary could be read; the
        // checks that follow hold for each of them.
        EXPECT_TRUE(rc == 29 || rc == 34 || rc == 0) << rc << " " << olkGetErrorMessage();
        EXPECT_LE(doc->security.cryptFilterCount, IP_CRYPT_FILTER_MAX);
        // Whatever Length claims, the key stays between 5 and 16 bytes, that is 40 to 128 bits.
        EXPECT_GE(doc->security.keyLength, 5);
        EXPECT_LE(doc->security.keyLength, 16);
        // Whatever was read, strings of any length decrypt without harm.
        doc->security.encryptOn = 1;
        // The method is set by hand, because a setup that failed may have left none, and the
        // string code is to run with each cipher.
        for (int method : {IP_CRYPT_V2, IP_CRYPT_AESV2, IP_CRYPT_AESV3}) {
            doc->security.cryptFilters[IP_CF_STRF].method = method;
            // Lengths around the AES block size: less than a block, exactly one, which leaves no
            // room for data behind the initialisation vector, and whole blocks with a rest, as in
            // 47 = 2 * 16 + 15. Decryption may shorten a string but not make it longer.
            for (int n : {1, 16, 17, 33, 47}) {
                IPObj s = stringObj(std::string(static_cast<size_t>(n), '\x10'));
                ipDecryptString(doc, s.v.string, 5, 0);
                EXPECT_LE(ipStringGetLength(s.v.string), n);
                EXPECT_GE(ipStringGetLength(s.v.string), 0);
            }
        }
    }
}

TEST_F(SecurityTest, IdentityFiltersNeedNoPassword)
{
    IPObj encrypt = parse("<< /V 4 /R 4 /CF << /StdCF << /CFM /V2 >> >> /StmF /Identity /StrF /Identity"
                          " /O <6f776e6572> /U <75736572> /P -4 >>");
    ipSetUserPassword("anything", 8);
    // With Identity for both streams and strings no key is needed. The setup therefore accepts a
    // password that does not fit and gets by without a trailer, whose ID would otherwise go into
    // the key.
    EXPECT_EQ(ipDecryptSetup(doc, nullptr, encrypt.v.dict), 0);
    // O and U are taken over as plain text here: the hex strings in the dictionary spell out the
    // two words.
    EXPECT_EQ(std::string(doc->security.ownerPassword), "owner");
    EXPECT_EQ(std::string(doc->security.userPassword), "user");
    EXPECT_STREQ(ipDocGetEncryptionKind(doc), "none");
}

TEST_F(SecurityTest, Revision3With40BitKeyHashesFiveBytes)
{
    IPSecurity s;
    ipSecurityInit(&s);
    s.R = 3;
    s.V = 1;
    s.keyLength = 5;
    IPObj enc = parse("<< /O <00> /P -4 >>");
    IPObj trailer = parse("<< /ID [<00112233>] >>");
    ASSERT_EQ(ipSecurityComputeFileKey(&s, "pw", 2, enc.v.dict, trailer.v.dict), 0);
    uint8_t five[16];
    std::memcpy(five, s.fileKey, 16);
    // The input stays the same and the key length alone changes. If the extra rounds hashed 16
    // bytes regardless of it, the shorter key would be the start of the longer one and the
    // comparison below would find five equal bytes.
    s.keyLength = 16;
    ASSERT_EQ(ipSecurityComputeFileKey(&s, "pw", 2, enc.v.dict, trailer.v.dict), 0);
    EXPECT_NE(std::memcmp(five, s.fileKey, 5), 0); // 50 rounds over 5 bytes, not 16
}

TEST_F(SecurityTest, CryptFiltersTakeA128BitKeyWhateverLengthSays)
{
    // U made for the empty password with a key of the given bytes; the
    // dictionary then claims the given Length (and crypt filter Length).
    struct Case {
        const char* name;
        // madeWith is the key size in bytes used to make U. length goes into the dictionary in
        // bits and cfLength into the crypt filter in bytes, with 0 where the case has no filter.
        int V, R, madeWith, length, cfLength;
        int rc;
    };
    // The first two cases differ in nothing but the key behind U. With V 4 the 16-byte key fits
    // and the 5-byte key does not, although the dictionary claims 40 bits. With V 2 the same claim
    // is honoured and the 5-byte key opens.
    const Case cases[] = {
        {"V 4 claiming 40 bits, U of a 40-bit key", 4, 4, 5, 40, 5, OLK_E_MISMATCH},
        {"V 4 claiming 40 bits, U of a 128-bit key", 4, 4, 16, 40, 5, 0},
        {"V 2 with 40 bits", 2, 3, 5, 40, 0, 0},
    };
    IPObj trailer = parse("<< /ID [<0123456789abcdef0123456789abcdef>] >>");
    const std::string o = "<8a1dae2eb45c5cc580269a1e4a4bbee55881274b427f3f92465ecbea7bff2334>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // O, P and EncryptMetadata can all affect the file key, so the dictionary from which U is
        // made and the one that is opened share this text.
        std::string common = "/O " + o + " /P -3392 /R " + std::to_string(c.R) + " /Length "
            + std::to_string(c.length) + " /EncryptMetadata false";
        IPSecurity s;
        ipSecurityInit(&s);
        s.V = static_cast<uint8_t>(c.V);
        s.R = static_cast<uint8_t>(c.R);
        s.keyLength = static_cast<uint8_t>(c.madeWith);
        // Needs no V or filters, since the version, revision and key length are set directly on
        // the state above.
        IPObj made = parse("<< " + common + " >>");
        uint8_t u[32];
        ASSERT_EQ(ipSecurityComputeU(&s, "", 0, made.v.dict, trailer.v.dict, u), 0) << olkGetErrorMessage();
        char hex[65];
        for (int i = 0; i < 32; i++)
            std::snprintf(hex + 2 * i, 3, "%02x", u[i]);
        std::string filters = c.V == 4 ? " /CF << /StdCF << /AuthEvent /DocOpen /CFM /V2 /Length "
                + std::to_string(c.cfLength) + " >> >> /StmF /StdCF /StrF /StdCF"
                                       : "";
        IPObj encrypt = parse("<< /Filter /Standard /V " + std::to_string(c.V) + " " + common + filters + " /U <"
            + hex + "> >>");
        ipSetUserPassword("", 0);
        // Drops the key and filters of the previous case, so each result rests on its own
        // dictionary.
        ipSecurityInit(&doc->security);
        olkClearError();
        EXPECT_EQ(ipDecryptSetup(doc, trailer.v.dict, encrypt.v.dict), c.rc) << olkGetErrorMessage();
        if (c.rc) {
            EXPECT_STREQ(olkGetErrorMessage(), "Invalid user password");
        }
    }
}

TEST_F(SecurityTest, StreamCryptFilterNames)
{
    struct Case {
        const char* dict;
        const char* name; // NULL: none
    };
    // Without a Crypt filter there is no name, and with Crypt but no parameters the name is
    // Identity. In an array the parameters are matched by position. The older DecodeParams form,
    // which nests the name under a Crypt entry, counts even next to FlateDecode; if it is present
    // but lacks that entry, the result is null and not Identity.
    const Case cases[] = {
        {"<< /Length 3 >>", nullptr},
        {"<< /Filter /FlateDecode >>", nullptr},
        {"<< /Filter /Identity >>", "Identity"},
        {"<< /Filter /Crypt >>", "Identity"},
        {"<< /Filter [/Crypt /FlateDecode] >>", "Identity"},
        {"<< /Filter /Crypt /DecodeParms << /Type /CryptFilterDecodeParms /Name /StdCF >> >>", "StdCF"},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Emb >> null] >>", "Emb"},
        {"<< /Filter /FlateDecode /DecodeParams << /Crypt << /Name /Old >> >> >>", "Old"},
        {"<< /Filter /Crypt /DecodeParams << /Other 1 >> >>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        IPObj dict = parse(c.dict);
        IPName* name = szStreamCryptFilter(dict.v.dict);
        if (!c.name)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(ipNameGetStr(name), c.name);
    }
}

// First seals and reads back strings of many lengths, then feeds the decryption three AES strings
// that a correct writer would hardly make.
TEST_F(SecurityTest, AesStringsRoundTripAndOddLengthsStayReadable)
{
    ipSecurityInit(&doc->security);
    doc->security.encryptOn = 1;
    doc->security.V = 4;
    doc->security.R = 4;
    doc->security.keyLength = 16;
    for (int i = 0; i < 16; ++i)
        doc->security.fileKey[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int method : {IP_CRYPT_AESV2, IP_CRYPT_V2}) {
        doc->security.cryptFilters[IP_CF_STRF].method = method;
        // Both states get the same key and method, so sealing and reading back agree whichever of
        // them a step uses.
        doc->saveSecurity = doc->security;
        // The lengths lie on and next to block limits. With AES, 15 bytes become 16 + 16 = 32,
        // while 16 bytes need a whole block of padding and become 16 + 32 = 48; the empty string
        // also takes 32.
        for (int n : {0, 1, 15, 16, 17, 31, 32, 100}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(n) + " bytes");
            std::string plain;
            for (int k = 0; k < n; ++k)
                plain.push_back(static_cast<char>(k * 13));
            IPObj s = stringObj(plain);
            int length = 0;
            // The object number 12 and generation 3 go into the key, so the decryption below must
            // be given the same pair. The result is a separate buffer that is released with
            // std::free once it has been copied.
            uint8_t* sealed = encryptString(doc, s.v.string, 12, 3, &length);
            ASSERT_NE(sealed, nullptr);
            if (method == IP_CRYPT_AESV2)
                EXPECT_EQ(length, 16 + (n / 16 + 1) * 16); // initialisation vector and 1 to 16 padding bytes
            else
                EXPECT_EQ(length, n);
            IPObj back = stringObj(std::string(reinterpret_cast<char*>(sealed), static_cast<size_t>(length)));
            std::free(sealed);
            ipDecryptString(doc, back.v.string, 12, 3);
            EXPECT_EQ(hex(std::string(ipStringGetData(back.v.string),
                          static_cast<size_t>(ipStringGetLength(back.v.string)))),
                hex(plain));
        }
    }
    doc->security.cryptFilters[IP_CF_STRF].method = IP_CRYPT_AESV2;
    // Sixteen bytes are only an initialisation vector: left as read.
    IPObj iv = stringObj(std::string(16, 'v'));
    ipDecryptString(doc, iv.v.string, 1, 0);
    EXPECT_EQ(std::string(ipStringGetData(iv.v.string), 16), std::string(16, 'v'));
    // A last byte equal to the length removes everything.
    uint8_t key[16];
    // Derives the key for object 1, generation 0, the same pair the two ipDecryptString calls
    // below use.
    ipObjectKeyAES(key, doc->security.fileKey, 16, 1, 0);
    // The first 16 bytes stay zero and serve as the initialisation vector. The second block is
    // filled with the value 16, which as padding means that the whole block is padding and no data
    // is left.
    uint8_t block[32] = {};
    std::memset(block + 16, 16, 16);
    CRijndael* aes = ipAESCreate();
    ASSERT_NE(aes, nullptr);
    ipAESSetKey(aes, key, block);
    ipAESEncryptBlock(aes, block + 16, block + 16);
    ipAESFree(aes);
    IPObj whole = stringObj(std::string(reinterpret_cast<char*>(block), 32));
    ipDecryptString(doc, whole.v.string, 1, 0);
    EXPECT_EQ(ipStringGetLength(whole.v.string), 0);
    // A fragment after whole blocks is dropped rather than read past.
    IPObj odd = stringObj(std::string(reinterpret_cast<char*>(block), 32) + "xyz");
    // 35 bytes: with the 3-byte rest dropped, the same 32 bytes as before remain and again decrypt
    // to nothing.
    ipDecryptString(doc, odd.v.string, 1, 0);
    EXPECT_EQ(ipStringGetLength(odd.v.string), 0);
}

// The wrappers take one block per call, so the chaining value has to survive from one call to the
// next inside the object.
TEST_F(SecurityTest, AesCipherWrappersChainBlocks)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t plain[32];
    for (int i = 0; i < 32; ++i)
        plain[i] = static_cast<uint8_t>(i);
    CRijndael* enc = ipAESCreate();
    ipAESSetKey(enc, key, iv);
    uint8_t sealed[32];
    ipAESEncryptBlock(enc, plain, sealed);
    ipAESEncryptBlock(enc, plain + 16, sealed + 16);
    ipAESFree(enc);
    // The same as CBC over both blocks at once.
    CRijndael whole;
    whole.set_key(key, iv);
    uint8_t expected[32];
    whole.encrypt_cbc(plain, expected, 32);
    EXPECT_EQ(std::memcmp(sealed, expected, 32), 0);
    // A new object, because encryption has moved the chaining value on; decryption must start from
    // the original vector.
    CRijndael* dec = ipAESCreate();
    ipAESSetKey(dec, key, iv);
    ipAESDecryptBlock(dec, sealed);
    ipAESDecryptBlock(dec, sealed + 16);
    ipAESFree(dec);
    EXPECT_EQ(std::memcmp(sealed, plain, 32), 0);
    // Freeing a null cipher is allowed and does nothing.
    ipAESFree(nullptr);
}

// ---------------------------------------------------------------------------
// Settings of the next save.

TEST_F(SecurityTest, SettingsChangeOnlyTheSaveSettings)
{
    ipSecurityInit(&doc->security);
    ipSecurityInit(&doc->saveSecurity);
    // 40 characters go in and the first 32 are kept, the longest password these revisions can use.
    ipDocSetUserPassword(doc, "0123456789012345678901234567890123456789", 40, 1);
    EXPECT_EQ(doc->saveSecurity.userPasswordLength, 32);
    EXPECT_EQ(std::string(doc->saveSecurity.userPassword), "01234567890123456789012345678901");
    EXPECT_EQ(doc->saveSecurity.oNeeded, 1u);
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(doc->security.userPasswordLength, 0);

    struct Method {
        int V, R, aes;
    };
    // Setting V also picks the revision: V 1 gives R 2, V 2 and 3 give R 3, and V 4 gives R 4. AES
    // is tried with V 4 alone, since it needs crypt filters.
    for (Method m :
        {Method {1, 2, 0}, Method {2, 3, 0}, Method {3, 3, 0}, Method {4, 4, 0}, Method {4, 4, 1}}) {
        ipDocSetEncryptMethod(doc, m.V);
        ipDocSetAES(doc, m.aes);
        int R = 0;
        EXPECT_EQ(ipDocGetEncryptMethod(doc, &R), m.V);
        EXPECT_EQ(R, m.R);
        EXPECT_EQ(ipDocIsAES(doc), m.aes);
    }
    EXPECT_STREQ(ipNameGetStr(doc->saveSecurity.cryptFilters[IP_CF_STRF].name), "StdCF");
    ipDocSetEncryptMetadata(doc, 0);
    EXPECT_EQ(ipDocGetEncryptMetadata(doc), 0);
    // V 0 switches encryption off for the next save and takes the AES choice of the last loop
    // round with it.
    ipDocSetEncryptMethod(doc, 0);
    EXPECT_EQ(ipDocIsAES(doc), 0);
    EXPECT_EQ(doc->saveSecurity.encryptOn, 0);
    EXPECT_EQ(doc->security.V, 0); // the read state is untouched

    ipDocSetEncryptMethod(doc, 2);
    doc->saveSecurity.P = 0;
    ipDocSetPrint(doc, 1, 1);
    // 0x4 permits printing and 0x800 adds high quality. Starting from P = 0 shows exactly which
    // bits the setter touches.
    EXPECT_EQ(doc->saveSecurity.P, 0x804);
    ipDocSetPrint(doc, 1, 0);
    EXPECT_EQ(doc->saveSecurity.P, 0x4);
    ipDocSetPrint(doc, 0, 1);
    // Without permission to print, the request for high quality is ignored and both bits are
    // cleared.
    EXPECT_EQ(doc->saveSecurity.P, 0);
    ipDocSetExtract(doc, 1);
    EXPECT_EQ(doc->saveSecurity.P, 0x200); // bit 0x200 from R 3 on
    ipDocSetCopyPermission(doc, 1);
    // Copying has its own bit, 0x10, apart from the extraction bit set just before.
    EXPECT_EQ(ipDocGetCopyPermission(doc), 0x10);

    // A null document does nothing.
    ipDocSetPrint(nullptr, 1, 1);
    EXPECT_EQ(ipDocGetChangeLevel(nullptr), 0);
    EXPECT_EQ(ipDocIsAES(nullptr), 0);
}

// Levels are stored as permission bits and worked out again from them, so each must survive the
// round trip.
TEST_F(SecurityTest, ChangeLevelsRoundTripAndGateEditingAndComments)
{
    ipSecurityInit(&doc->saveSecurity);
    ipDocSetEncryptMethod(doc, 4);
    for (int level = 0; level <= 5; ++level) {
        ipDocSetChangeLevel(doc, level);
        EXPECT_EQ(ipDocGetChangeLevel(doc), level);
        EXPECT_EQ(ipDocChangesAllowed(doc), level == 1 || level == 5 ? 1 : 0);
    }
    // The columns are the levels 0 to 5. Level 3 allows editing with V 2 (edit[0][3] is 1) but not
    // with V 4 (edit[1][3] is 0), and for level 1 it is the other way round. Level 5 allows
    // everything and level 0 nothing.
    const int edit[2][6] = {{0, 0, 1, 1, 0, 1}, {0, 1, 1, 0, 0, 1}}; // V 2, other V
    const int comments[2][6] = {{0, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 1, 1}};
    for (int v : {2, 4}) {
        ipDocSetEncryptMethod(doc, v);
        for (int level = 0; level <= 5; ++level) {
            ipDocSetChangeLevel(doc, level);
            EXPECT_EQ(ipDocLevelAllowsEdit(doc), edit[v == 2 ? 0 : 1][level])
                << "V " << v << " level " << level;
            EXPECT_EQ(ipDocLevelAllowsComments(doc), comments[v == 2 ? 0 : 1][level])
                << "V " << v << " level " << level;
        }
    }
    // Levels 2 and 3 need R 3 or more: on R 2 they clear the bits and set none.
    ipDocSetEncryptMethod(doc, 1);
    // Level 5 goes first so that there are bits to clear; otherwise the mask test below would pass
    // even if level 2 did nothing.
    ipDocSetChangeLevel(doc, 5);
    ipDocSetChangeLevel(doc, 2);
    EXPECT_EQ(doc->saveSecurity.P & 0x528, 0);
    EXPECT_EQ(ipDocGetChangeLevel(doc), 0);
}

// Works without a file: the passwords come from the save settings alone, so the checks must honour
// what was set there and not just what was read.
TEST_F(SecurityTest, OwnerPasswordChangedForTheNextSave)
{
    ipSecurityInit(&doc->security);
    ipSecurityInit(&doc->saveSecurity);
    ipDocSetOwnerPassword(doc, "new", 3, 0);
    EXPECT_EQ(ipDocCheckOwnerPassword(doc, "new", 3), 1);
    EXPECT_EQ(ipDocCheckOwnerPassword(doc, "old", 3), 0);
    char buffer[33];
    EXPECT_EQ(ipDocGetOwnerPassword(doc, buffer), 3);
    EXPECT_STREQ(buffer, "new");
    // A user password set for the next save differs from the read one.
    ipDocSetUserPassword(doc, "u", 1, 0);
    EXPECT_EQ(ipDocEmptyUserPasswordOpens(doc), 0);
    ipDocSetUserPassword(doc, "", 0, 0);
    EXPECT_EQ(ipDocEmptyUserPasswordOpens(doc), 1);
}

// Fills both states with a password and a key, so that the test notices if just one of them is
// wiped.
TEST_F(SecurityTest, ReleaseWipesPasswordsAndKeys)
{
    ipSecurityInit(&doc->security);
    std::memcpy(doc->security.userPassword, "secret", 6);
    doc->security.userPasswordLength = 6;
    std::memset(doc->security.fileKey, 0xAB, 16);
    doc->saveSecurity = doc->security;
    ipDecryptRelease(doc);
    for (const IPSecurity* s : {&doc->security, &doc->saveSecurity}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(s);
        // Looks at the whole structure byte by byte, so a leftover length, flag or filter fails
        // the test just as a leftover key would.
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(IPSecurity), [](uint8_t b) { return b == 0; }));
    }
}
