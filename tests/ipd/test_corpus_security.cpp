// Every encrypted file of the sample corpus, one test per file, opened with
// the passwords the manifest gives and read as pikepdf and qpdf read it.
#include "ipsettings.h"
#include "test_security_support.h"

#include <unistd.h>

using namespace securitytest;

namespace {

class CorpusSecurity : public IpdTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
};

// Every encrypted file, with each password the manifest gives (the empty user
// password when it gives none): objects, strings and raw stream data as the
// oracle decrypts them, the encryption kind and qpdf's page count; AES-256
// files are refused as unsupported.
TEST_P(CorpusSecurity, OpensWithItsPasswords)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    const std::string& path = file.path;
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
    std::vector<std::string> passwords;
    if (file.hasUser)
        passwords.push_back(file.user);
    if (file.hasOwner)
        passwords.push_back(file.owner);
    if (passwords.empty())
        passwords.push_back(""); // no password given: the empty user password opens it
    for (const std::string& password : passwords) {
        SCOPED_TRACE("password '" + password + "'");
        if (file.unsupported()) {
            ipSetUserPassword(password.data(), static_cast<int>(password.size()));
            olkClearError();
            EXPECT_EQ(ipDocCreate(path.c_str()), nullptr);
            EXPECT_EQ(olkGetError(), 29) << olkGetErrorMessage();
            continue;
        }
        int objects = 0;
        compareWithOracle(path, password, &objects);
        EXPECT_GT(objects, 0);
        IPDoc* opened = ipDocCreate(path.c_str());
        ASSERT_NE(opened, nullptr) << olkGetErrorMessage();
        for (const char* kind : {"rc4-40", "rc4-128", "aes-128"}) {
            if (file.tagged(kind)) {
                EXPECT_STREQ(ipDocGetEncryptionKind(opened), kind);
            }
        }
        if (file.tags.find("aesv2") != std::string::npos) {
            EXPECT_STREQ(ipDocGetEncryptionKind(opened), "aes-128");
        }
        EXPECT_STRNE(ipDocGetEncryptionKind(opened), "none");
        EXPECT_EQ(ipDocGetPageCount(opened), qpdfPageCount(path, password));
        ipDocFree(opened);
    }
}

QUARN_CORPUS_FILES(CorpusSecurity, [](const CorpusFile& f) { return f.tagged("encrypted"); });

} // namespace
