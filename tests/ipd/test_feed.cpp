// The generic feed operations and the file feed over real files: ranges, push
// back, seeking, release and reopening, UTF-8 paths, offsets beyond 4 GiB, and
// RC4 and AES decryption (also in clones).
#include "iprijndael.h"
#include "test_filter_support.h"

#include <filesystem>
#include <random>

using namespace filtertest;

namespace {

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('!' + (i * 7 + i / 91) % 90);
    return s;
}

class FileFeedTest : public ::testing::Test
{
protected:
    void SetUp() override { olkClearError(); }
    void TearDown() override
    {
        for (IPFeed* f : feeds)
            ipFeedClose(f);
    }
    // A file feed closed at the end of the test.
    IPFeed* open(const std::string& path, int64_t start, int64_t length)
    {
        IPFeed* f = ipFileFeedCreate(path.c_str(), start, length);
        if (f)
            feeds.push_back(f);
        return f;
    }
    std::string readAll(IPFeed* f, int chunk)
    {
        EXPECT_EQ(ipFeedReset(f), 0);
        std::string out;
        if (chunk == 1) {
            for (int c; (c = ipFeedGetc(f)) >= 0;)
                out.push_back(static_cast<char>(c));
            return out;
        }
        std::vector<char> b(static_cast<size_t>(chunk));
        for (int n; (n = ipFeedRead(f, b.data(), chunk)) > 0;)
            out.append(b.data(), static_cast<size_t>(n));
        return out;
    }

    TempDir dir;
    std::vector<IPFeed*> feeds;
};

} // namespace

TEST_F(FileFeedTest, ReadsItsRangeWithOneBytePushBack)
{
    std::string data = pattern(1000);
    std::string path = dir.file("data.bin");
    ASSERT_TRUE(writeFile(path, data));
    IPFeed* f = open(path, 10, 100);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, IPFEED_FILE);
    EXPECT_EQ(ipFeedGetc(f), -1); // closed until the first reset
    ASSERT_EQ(ipFeedReset(f), 0);
    EXPECT_EQ(ipFeedTell(f), 10);

    int c = ipFeedGetc(f);
    EXPECT_EQ(c, static_cast<unsigned char>(data[10]));
    EXPECT_EQ(ipFeedTell(f), 11);
    ipFeedUnget(f, c);
    EXPECT_EQ(ipFeedTell(f), 10); // one less while the byte waits
    EXPECT_FALSE(ipFeedEof(f));
    char buffer[5];
    ASSERT_EQ(ipFeedRead(f, buffer, 5), 5); // the pushed-back byte, then 4 more
    EXPECT_EQ(std::string(buffer, 5), data.substr(10, 5));

    // A second unget before a read replaces the first.
    ipFeedUnget(f, 'A');
    ipFeedUnget(f, 'B');
    EXPECT_EQ(ipFeedGetc(f), 'B');
    EXPECT_EQ(ipFeedGetc(f), static_cast<unsigned char>(data[15]));

    // The range ends at its length limit although the file goes on.
    std::string rest;
    std::vector<char> big(300);
    for (int n; (n = ipFeedRead(f, big.data(), 300)) > 0;)
        rest.append(big.data(), static_cast<size_t>(n));
    EXPECT_EQ(rest, data.substr(16, 94));
    EXPECT_EQ(ipFeedGetc(f), -1);
    EXPECT_EQ(ipFeedRead(f, buffer, 5), -1);
    EXPECT_TRUE(ipFeedEof(f));

    // Seeking reopens the finished range; offsets are absolute.
    ASSERT_EQ(ipFeedSeek(f, 50, SEEK_SET), 0);
    EXPECT_EQ(ipFeedTell(f), 50);
    EXPECT_EQ(ipFeedGetc(f), static_cast<unsigned char>(data[50]));
    // The range still ends at start + length.
    EXPECT_EQ(readAll(f, 1), data.substr(10, 100));
}

TEST_F(FileFeedTest, WholeFileEmptyRangeReleaseAndDeleteOnClose)
{
    std::string data = pattern(5000);
    std::string path = dir.file("whole.bin");
    ASSERT_TRUE(writeFile(path, data));

    IPFeed* whole = open(path, 0, -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->lengthLimit, 5000);
    for (int chunk : {1, 7, 4096})
        EXPECT_EQ(readAll(whole, chunk), data) << chunk;

    // Released mid-way, a reset reopens the file and starts the range again.
    ASSERT_EQ(ipFeedReset(whole), 0);
    char b[10];
    ASSERT_EQ(ipFeedRead(whole, b, 10), 10);
    ipFeedRelease(whole);
    EXPECT_EQ(ipFeedGetc(whole), -1);
    EXPECT_EQ(readAll(whole, 100), data);

    IPFeed* empty = open(path, 100, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(readAll(empty, 1), "");
    EXPECT_TRUE(ipFeedEof(empty));

    // Two file feeds over one path are the same source.
    EXPECT_TRUE(ipFeedEqual(whole, empty));
    EXPECT_TRUE(ipFeedEqual(whole, whole));
    std::string other = dir.file("other.bin");
    ASSERT_TRUE(writeFile(other, "x"));
    IPFeed* o = open(other, 0, -1);
    EXPECT_FALSE(ipFeedEqual(whole, o));
    EXPECT_EQ(ipFeedCreate(IPFEED_FILE + 1, other.c_str(), 0, -1), nullptr);

    IPFeed* temp = ipFileFeedCreate(other.c_str(), 0, -1);
    ASSERT_NE(temp, nullptr);
    ipFileFeedSetDeleteOnClose(temp, 1);
    ipFeedClose(temp);
    EXPECT_NE(access(other.c_str(), F_OK), 0);
}

// Range feeds over a file of their own (a stream's temporary file) hold its
// descriptor only while one of them reads: many such streams cannot run the
// process out of descriptors. A whole file's descriptor stays open.
TEST_F(FileFeedTest, RangeFeedsHoldADescriptorOnlyWhileReading)
{
    std::string data = pattern(3000);
    std::string path = dir.file("range.bin");
    ASSERT_TRUE(writeFile(path, data));
    auto descriptors = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            n++;
        return n;
    };
    int before = descriptors();
    std::vector<IPFeed*> ranges;
    for (int i = 0; i < 300; i++) {
        IPFeed* f = open(path, i, 100);
        ASSERT_NE(f, nullptr) << i;
        ranges.push_back(f);
    }
    IPFeed* copy = ipFeedClone(ranges[7]);
    ASSERT_NE(copy, nullptr);
    feeds.push_back(copy);
    EXPECT_EQ(descriptors(), before);
    // Two readers of one file share its descriptor; it closes with the last.
    ASSERT_EQ(ipFeedReset(ranges[7]), 0);
    ASSERT_EQ(ipFeedReset(copy), 0);
    EXPECT_EQ(ipFeedGetc(ranges[7]), static_cast<unsigned char>(data[7]));
    EXPECT_EQ(ipFeedGetc(copy), static_cast<unsigned char>(data[7]));
    EXPECT_EQ(descriptors(), before + 1);
    EXPECT_EQ(readAll(ranges[7], 16), data.substr(7, 100));
    EXPECT_EQ(descriptors(), before + 1);
    ipFeedRelease(copy);
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(readAll(copy, 1), data.substr(7, 100));
    EXPECT_EQ(descriptors(), before);

    IPFeed* whole = open(path, 0, -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(descriptors(), before + 1);
    EXPECT_EQ(readAll(whole, 64), data);
    EXPECT_EQ(descriptors(), before + 1);
}

TEST_F(FileFeedTest, MissingFileIsNotCreated)
{
    std::string path = dir.file("absent.pdf");
    EXPECT_EQ(ipFileFeedCreate(path.c_str(), 0, -1), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    std::string message = olkGetErrorMessage();
    EXPECT_NE(message.find("'" + path + "': " + std::strerror(ENOENT)), std::string::npos) << message;
    olkClearError();
    EXPECT_EQ(ipFileFeedCreate(dir.path().c_str(), 0, -1), nullptr); // a folder
    EXPECT_EQ(olkGetError(), 5);
}

TEST_F(FileFeedTest, ReadsThroughUtf8PathsAndBeyondFourGigabytes)
{
    std::string path = dir.file("Gr\xc3\xbc\xc3\x9f"
                                "e \xe6\x96\x87\xe6\x9b\xb8.pdf");
    ASSERT_TRUE(writeFile(path, "%PDF-1.7\n"));
    IPFeed* f = open(path, 0, -1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f, 64), "%PDF-1.7\n");

    // A sparse file of 5 GiB with a mark past the 32-bit range.
    std::string big = dir.file("big.bin");
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const int64_t mark = (int64_t(9) << 29) + 12345; // 4.5 GiB and some
    bool made = ftruncate(fd, int64_t(5) << 30) == 0 && pwrite(fd, "MARK", 4, mark) == 4;
    ::close(fd);
    if (!made)
        GTEST_SKIP() << "no room for a sparse file here";
    IPFeed* range = open(big, mark, 4);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(ipFeedReset(range), 0);
    EXPECT_EQ(ipFeedTell(range), mark);
    EXPECT_EQ(readAll(range, 16), "MARK");

    IPFeed* whole = open(big, 0, -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->lengthLimit, int64_t(5) << 30);
    ASSERT_EQ(ipFeedReset(whole), 0);
    ASSERT_EQ(ipFeedSeek(whole, mark - 1, SEEK_SET), 0);
    EXPECT_EQ(ipFeedTell(whole), mark - 1);
    char b[5];
    ASSERT_EQ(ipFeedRead(whole, b, 5), 5);
    EXPECT_EQ(std::string(b, 5), std::string("\0MARK", 5));
}

TEST_F(FileFeedTest, ReadLineSkipsBlankLinesAndLeadingBlanks)
{
    std::string path = dir.file("lines.txt");
    ASSERT_TRUE(writeFile(path, "\n\r\n   xref\r\n0 6\r  \t trailer\n" + std::string(600, 'x') + "\nend"));
    IPFeed* f = open(path, 0, -1);
    ASSERT_EQ(ipFeedReset(f), 0);
    EXPECT_STREQ(ipFeedReadLine(f), "xref");
    EXPECT_STREQ(ipFeedReadLine(f), "0 6");
    EXPECT_STREQ(ipFeedReadLine(f), "trailer");
    EXPECT_EQ(std::string(ipFeedReadLine(f)), std::string(511, 'x')); // at most 511 bytes a line
    EXPECT_EQ(std::string(ipFeedReadLine(f)), std::string(89, 'x'));
    EXPECT_STREQ(ipFeedReadLine(f), "end");
    EXPECT_EQ(ipFeedReadLine(f), nullptr);
}

TEST_F(FileFeedTest, Rc4RangeIsDecryptedAfterEveryResetAndInClones)
{
    std::mt19937 rng(5);
    std::string plain = pattern(3000);
    std::string key = "objkey12345";
    IPRC4State state;
    rc4_init(&state, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
    std::string cipher = plain;
    IPRC4State work = state;
    rc4_crypt(&work, reinterpret_cast<uint8_t*>(&cipher[0]), cipher.size());
    std::string path = dir.file("rc4.bin");
    ASSERT_TRUE(writeFile(path, "head" + cipher + "tail"));

    IPFeed* f = open(path, 4, static_cast<int64_t>(cipher.size()));
    EXPECT_FALSE(ipFileFeedIsDecrypting(f));
    ipFileFeedSetRC4(f, &state);
    EXPECT_TRUE(ipFileFeedIsDecrypting(f));
    EXPECT_EQ(readAll(f, 1), plain);
    EXPECT_EQ(readAll(f, 333), plain); // the key stream restarts

    // A seek keeps the key stream in step.
    ASSERT_EQ(ipFeedReset(f), 0);
    ASSERT_EQ(ipFeedSeek(f, 4 + 1000, SEEK_SET), 0);
    char b[10];
    ASSERT_EQ(ipFeedRead(f, b, 10), 10);
    EXPECT_EQ(std::string(b, 10), plain.substr(1000, 10));

    IPFeed* clone = ipFeedClone(f);
    ASSERT_NE(clone, nullptr);
    feeds.push_back(clone);
    EXPECT_TRUE(ipFileFeedIsDecrypting(clone));
    EXPECT_EQ(readAll(clone, 4096), plain);

    ipFileFeedClearDecrypt(f);
    EXPECT_EQ(readAll(f, 4096), cipher);
}

TEST_F(FileFeedTest, AesRangeLosesItsVectorAndPadding)
{
    std::mt19937 rng(9);
    uint8_t key[16], iv[16];
    for (uint8_t& k : key)
        k = static_cast<uint8_t>(rng());
    for (uint8_t& v : iv)
        v = static_cast<uint8_t>(rng());
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 1000u}) {
        std::string plain = pattern(length);
        size_t pad = 16 - length % 16;
        std::string padded = plain + std::string(pad, static_cast<char>(pad));
        CRijndael aes;
        aes.set_key(key, iv);
        std::string cipher(padded.size(), '\0');
        aes.encrypt_cbc(reinterpret_cast<const uint8_t*>(padded.data()),
            reinterpret_cast<uint8_t*>(&cipher[0]), padded.size());
        std::string stored = std::string(reinterpret_cast<char*>(iv), 16) + cipher;
        std::string path = dir.file("aes" + std::to_string(length));
        ASSERT_TRUE(writeFile(path, "xx" + stored + "yy"));

        IPFeed* f = open(path, 2, static_cast<int64_t>(stored.size()));
        ipFileFeedSetAES(f, key);
        for (int chunk : {1, 5, 16, 33, 4096})
            EXPECT_EQ(readAll(f, chunk), plain) << length << " by " << chunk;
        // The end is not reported while decrypted bytes of the last block
        // wait (like feof, it may be known only once a read finds nothing).
        ASSERT_EQ(ipFeedReset(f), 0);
        std::string untilEof;
        for (int c; !ipFeedEof(f) && (c = ipFeedGetc(f)) >= 0;)
            untilEof.push_back(static_cast<char>(c));
        EXPECT_EQ(untilEof, plain) << length << " read until the end is reported";
        IPFeed* clone = ipFeedClone(f);
        ASSERT_NE(clone, nullptr);
        feeds.push_back(clone);
        EXPECT_EQ(readAll(clone, 7), plain) << length;
    }

    // A final byte above 16 is no padding: the block stays whole. A range too
    // short for the vector delivers nothing.
    std::string path = dir.file("aes-odd");
    CRijndael aes;
    aes.set_key(key, iv);
    std::string block(16, 'q');
    block[15] = 17;
    std::string cipher(16, '\0');
    aes.encrypt_cbc(
        reinterpret_cast<const uint8_t*>(block.data()), reinterpret_cast<uint8_t*>(&cipher[0]), 16);
    ASSERT_TRUE(writeFile(path, std::string(reinterpret_cast<char*>(iv), 16) + cipher));
    IPFeed* odd = open(path, 0, -1);
    ipFileFeedSetAES(odd, key);
    EXPECT_EQ(readAll(odd, 4096), block);
    IPFeed* tiny = open(path, 0, 10);
    ipFileFeedSetAES(tiny, key);
    EXPECT_EQ(readAll(tiny, 4096), "");
}

TEST(FeedGeneric, NullFeedsReadAsTheEnd)
{
    char b[4];
    EXPECT_EQ(ipFeedGetc(nullptr), -1);
    EXPECT_EQ(ipFeedRead(nullptr, b, 4), -1);
    EXPECT_EQ(ipFeedEof(nullptr), 1);
    EXPECT_EQ(ipFeedTell(nullptr), -1);
    EXPECT_EQ(ipFeedReadLine(nullptr), nullptr);
    EXPECT_EQ(ipFeedClone(nullptr), nullptr);
    EXPECT_EQ(ipFeedReset(nullptr), 0);
}
