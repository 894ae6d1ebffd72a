// RC4, MD5, AES and SHA-2 against published vectors, and against the openssl
// command on random inputs.
#include "ipmd5.h"
#include "iprc4.h"
#include "iprijndael.h"
#include "ipsha2.h"
#include "test_filter_support.h"

#include <random>

using namespace filtertest;

namespace {

// Hashes by pointer and length, so zero bytes in the input count like others. hex_digest hands
// over a heap string that the caller releases with std::free, and gives null while there is no
// finished digest; that becomes an empty string here, which makes a comparison fail instead of
// building a std::string from null. The text is copied before it is freed.
std::string md5Hex(const std::string& input)
{
    MD5 md5;
    md5.update(input.data(), input.size());
    md5.finalize();
    char* text = md5.hex_digest();
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// The data comes in by value and is encrypted in that copy, so the caller's string stays as it
// was. Each call sets up a new state and therefore starts at the first byte of the key stream;
// since RC4 only XORs, the same call also decrypts.
std::string rc4(const std::string& key, std::string data)
{
    IPRC4State state;
    rc4_init(&state, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
    rc4_crypt(&state, reinterpret_cast<uint8_t*>(&data[0]), data.size());
    return data;
}

// Takes the generator by reference, so calls in a row go on in its sequence, while a fixed seed
// gives the same bytes on each run. One draw makes one byte, from its low eight bits.
std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

// The pointer reaches into the string's own buffer: it holds only as long as that string lives and
// is not resized.
const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

} // namespace

TEST(Md5, GivesTheDigestsOfTheStandardTestSuite)
{
    struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, DigestDoesNotDependOnHowTheInputIsSplit)
{
    std::mt19937 rng(7);
    std::string data = randomBytes(rng, 1000);
    std::string whole = md5Hex(data);
    // MD5 works on 64-byte blocks, so 63, 64 and 65 end one byte short of a block, on its edge and
    // one past it; 1 and 3 fill a block over many calls, and 200 brings several blocks in one.
    for (size_t step : {1u, 3u, 63u, 64u, 65u, 200u}) {
        MD5 md5;
        for (size_t k = 0; k < data.size(); k += step)
            md5.update(data.data() + k, std::min(step, data.size() - k));
        md5.finalize();
        char* text = md5.hex_digest();
        EXPECT_EQ(std::string(text), whole) << step;
        std::free(text);
    }
}

TEST(Md5, RawDigestIsInStandardByteOrderAndMisuseChangesNothing)
{
    MD5 md5;
    EXPECT_EQ(md5.raw_digest(), nullptr); // not finalised
    EXPECT_EQ(md5.hex_digest(), nullptr);
    md5.update("abc", 3);
    md5.finalize();
    // Both calls come after the digest is finished and must leave it alone: the raw digest read
    // next is still that of "abc".
    md5.update("more", 4);
    md5.finalize();
    uint8_t* raw = md5.raw_digest();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(raw), 16)), "900150983cd24fb0d6963f7d28e17f72");
    std::free(raw);
    // The object can be used again after init (the handler reuses one for 50 rounds).
    md5.init();
    md5.update("a", 1);
    md5.finalize();
    char* text = md5.hex_digest();
    EXPECT_STREQ(text, "0cc175b9c0f1b6a831c399e269772661");
    std::free(text);
}

TEST(Rc4, GivesThePublishedKeyStreams)
{
    EXPECT_EQ(hex(rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(hex(rc4("Wiki", "pedia")), "1021bf0420");
    EXPECT_EQ(hex(rc4("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
    // RFC 6229, 40-bit key 0102030405: the first 32 bytes of key stream.
    EXPECT_EQ(hex(rc4(unhex("0102030405"), std::string(32, '\0'))),
        "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
}

TEST(Rc4, IsItsOwnInverseAndContinuesAcrossCalls)
{
    std::mt19937 rng(11);
    std::string key = randomBytes(rng, 16), data = randomBytes(rng, 777);
    EXPECT_EQ(rc4(key, rc4(key, data)), data);
    IPRC4State state;
    rc4_init(&state, bytes(key), 16);
    std::string split = data;
    // The state remembers its place in the key stream, so the second call goes on at byte 100 with
    // the remaining 677 bytes. A state that started over would differ from the one-call result
    // from there on.
    rc4_crypt(&state, reinterpret_cast<uint8_t*>(&split[0]), 100);
    rc4_crypt(&state, reinterpret_cast<uint8_t*>(&split[100]), split.size() - 100);
    EXPECT_EQ(split, rc4(key, data));
}

TEST(Aes, GivesTheFips197ExampleCiphertexts)
{
    std::string plain = unhex("00112233445566778899aabbccddeeff");
    struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
            "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        std::string key = unhex(c.key);
        CRijndael aes;
        // The key's byte count picks the AES variant: 32, 48 and 64 hex digits give 16, 24 and 32
        // bytes. The single-block calls below do not chain, so no initialisation vector is passed.
        aes.set_key(bytes(key), nullptr, static_cast<int>(key.size()), 16);
        ASSERT_TRUE(aes.is_keyed());
        uint8_t out[16], back[16];
        aes.encrypt_block(bytes(plain), out);
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), 16)), c.cipher);
        aes.decrypt_block(out, back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), plain);
    }
}

TEST(Aes, CbcGivesTheNistExampleAndInvertsItself)
{
    // NIST SP 800-38A, F.2.1 and F.2.2.
    std::string key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
    std::string plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    std::string expected = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                           "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    CRijndael enc;
    enc.set_key(bytes(key), bytes(iv));
    std::string cipher(plain.size(), '\0');
    enc.encrypt_cbc(bytes(plain), reinterpret_cast<uint8_t*>(&cipher[0]), plain.size());
    EXPECT_EQ(hex(cipher), expected);

    // A second object is needed because encrypting moves the chaining value on: enc now stands at
    // the last cipher block, while decryption has to start from iv again.
    CRijndael dec;
    dec.set_key(bytes(key), bytes(iv));
    std::string back = cipher; // in place
    // CBC decryption XORs each block with the cipher block before it. With source and target the
    // same buffer, that cipher block has to be kept before plain text overwrites it.
    dec.decrypt_cbc(bytes(back), reinterpret_cast<uint8_t*>(&back[0]), back.size());
    EXPECT_EQ(back, plain);

    // Block by block gives the same as the whole run.
    CRijndael blocks;
    blocks.set_key(bytes(key), bytes(iv));
    std::string piecewise = cipher;
    for (size_t k = 0; k < piecewise.size(); k += 16)
        blocks.decrypt_block_cbc(bytes(piecewise) + k, reinterpret_cast<uint8_t*>(&piecewise[k]));
    EXPECT_EQ(piecewise, plain);
}

TEST(Aes, RefusesPartialBlocksAndUnkeyedUse)
{
    std::string key(16, 'k');
    std::string in(20, 'x');
    std::string out(20, '-');
    CRijndael unkeyed;
    unkeyed.encrypt_cbc(bytes(in), reinterpret_cast<uint8_t*>(&out[0]), 16);
    EXPECT_EQ(out, std::string(20, '-'));
    CRijndael aes;
    aes.set_key(nullptr, nullptr);
    EXPECT_FALSE(aes.is_keyed());
    aes.set_key(bytes(key), nullptr, 16, 32); // 32-byte blocks are not offered
    EXPECT_FALSE(aes.is_keyed());
    aes.set_key(bytes(key), nullptr);
    // 20 bytes are one block and a quarter. The whole call is refused, so not even the first 16
    // bytes are written; a length of zero writes nothing either.
    aes.encrypt_cbc(bytes(in), reinterpret_cast<uint8_t*>(&out[0]), 20);
    aes.decrypt_cbc(bytes(in), reinterpret_cast<uint8_t*>(&out[0]), 0);
    EXPECT_EQ(out, std::string(20, '-'));
}

TEST(Rc4, KeysOfNoBytesOrOverAScheduleLongAreTakenAsTheScheduleReadsThem)
{
    // The schedule reads key[i mod length] for i below 256: no key counts as
    // one zero byte, and bytes past the 256th change nothing.
    std::mt19937 rng(5);
    std::string longKey = randomBytes(rng, 300), data = randomBytes(rng, 64);
    struct {
        const char* what;
        const uint8_t* key;
        int length;
        std::string same;
    } cases[] = {
        {"empty", bytes(longKey), 0, std::string(1, '\0')},
        {"null", nullptr, 16, std::string(1, '\0')},
        {"300 bytes", bytes(longKey), 300, longKey.substr(0, 256)},
    };
    for (const auto& c : cases) {
        IPRC4State state;
        // Calls rc4_init directly, since the rc4 helper takes pointer and length from a string and
        // could not pass a null pointer with length 16. The null row shows that a missing key
        // outweighs the length given with it.
        rc4_init(&state, c.key, c.length);
        std::string out = data;
        rc4_crypt(&state, reinterpret_cast<uint8_t*>(&out[0]), out.size());
        EXPECT_EQ(hex(out), hex(rc4(c.same, data))) << c.what;
    }
}

TEST(Aes, Cbc256GivesTheNistExampleAcrossCallsAndInPlace)
{
    // NIST SP 800-38A, F.2.5 (encryption) and F.2.6 (decryption).
    std::string key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
    std::string plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    std::string expected = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                           "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    // Whole, in one call and out of place; split, the chain carried from one
    // call to the next and in place; and block by block.
    for (size_t first : {size_t(64), size_t(16), size_t(48)}) {
        SCOPED_TRACE(first);
        CRijndael enc;
        enc.set_key(bytes(key), bytes(iv), 32, 16);
        ASSERT_TRUE(enc.is_keyed());
        std::string cipher(plain.size(), '\0');
        if (first == 64) {
            enc.encrypt_cbc(bytes(plain), reinterpret_cast<uint8_t*>(&cipher[0]), plain.size());
        } else {
            cipher = plain;
            enc.encrypt_cbc(bytes(cipher), reinterpret_cast<uint8_t*>(&cipher[0]), first);
            // The second call gets no vector of its own: it must go on from the last cipher block
            // of the first call. A split at 16 leaves 48 bytes here, a split at 48 leaves 16.
            enc.encrypt_cbc(bytes(cipher) + first, reinterpret_cast<uint8_t*>(&cipher[first]), plain.size() - first);
        }
        EXPECT_EQ(hex(cipher), expected);

        CRijndael dec;
        dec.set_key(bytes(key), bytes(iv), 32, 16);
        std::string back(cipher.size(), '\0');
        if (first == 64) {
            dec.decrypt_cbc(bytes(cipher), reinterpret_cast<uint8_t*>(&back[0]), cipher.size());
        } else {
            back = cipher;
            dec.decrypt_cbc(bytes(back), reinterpret_cast<uint8_t*>(&back[0]), first);
            // Changes from decrypt_cbc to decrypt_block_cbc on the way, so the two must share one
            // chaining value. With first at 16, one block goes through the former and three
            // through the latter.
            for (size_t k = first; k < back.size(); k += 16)
                dec.decrypt_block_cbc(bytes(back) + k, reinterpret_cast<uint8_t*>(&back[k]));
        }
        EXPECT_EQ(hex(back), hex(plain));
    }
    // The first block alone without chaining is the key applied to plain ^ iv.
    std::string x = plain.substr(0, 16);
    // The second byte, for example, is 0xc1 ^ 0x01 = 0xc0.
    for (size_t i = 0; i < 16; ++i)
        x[i] = static_cast<char>(x[i] ^ iv[i]);
    CRijndael ecb;
    ecb.set_key(bytes(key), nullptr, 32, 16);
    uint8_t out[16];
    ecb.encrypt_block(bytes(x), out);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), 16)), expected.substr(0, 32));
}

TEST(Sha2, Sha256OfAMillionAs)
{
    // FIPS 180-2's long message, hashed whole and in uneven pieces.
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    std::string million(1000000, 'a');
    // 64 bytes hold the longest SHA-2 digest; SHA-256 fills the first 32, and that count is what
    // ipSha2 returns.
    uint8_t digest[64];
    ASSERT_EQ(ipSha2(256, bytes(million), million.size(), digest), 32);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(digest), 32)), expected);
    IPSha2 hash;
    ipSha2Init(&hash, 256);
    // The pieces run 1, 4, 13, 40, 121, 364, 93 and so on. The + 1 keeps a step from being zero,
    // which would stop the loop from advancing, and at moves by the old step before the next one
    // is worked out, so no byte is missed or hashed twice.
    for (size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 1000 + 1)
        ipSha2Update(&hash, bytes(million) + at, std::min(step, million.size() - at));
    ASSERT_EQ(ipSha2Final(&hash, digest), 32);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(digest), 32)), expected);
}

// The openssl command as an oracle, on random keys and data.
TEST(CryptoOracle, MatchesOpenssl)
{
    QUARN_NEED_PROGRAM("/usr/bin/openssl");
    TempDir dir;
    std::mt19937 rng(2024);
    for (int round = 0; round < 4; ++round) {
        // 16 to 640 bytes in whole blocks: -nopad and encrypt_cbc both need a multiple of 16.
        std::string data = randomBytes(rng, 16 * (1 + rng() % 40));
        std::string key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
        std::string input = dir.file("in");
        ASSERT_TRUE(writeFile(input, data));

        std::string out;
        // With the key given by -K, openssl derives nothing from a password and writes no salt
        // header, so its output is the bare cipher text, as long as the input.
        ASSERT_EQ(run({"/usr/bin/openssl", "enc", "-aes-128-cbc", "-nopad", "-K", hex(key), "-iv", hex(iv)},
                      &out, input),
            0);
        CRijndael aes;
        aes.set_key(bytes(key), bytes(iv));
        std::string mine(data.size(), '\0');
        aes.encrypt_cbc(bytes(data), reinterpret_cast<uint8_t*>(&mine[0]), data.size());
        EXPECT_EQ(hex(mine), hex(out));

        // With -r the digest comes first on the line and the input's name after it, hence the 32
        // characters compared.
        ASSERT_EQ(run({"/usr/bin/openssl", "dgst", "-md5", "-r"}, &out, input), 0);
        EXPECT_EQ(out.substr(0, 32), md5Hex(data));

        // RC4 lives in openssl's legacy provider, which may be absent.
        if (run({"/usr/bin/openssl", "enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K",
                    hex(key)},
                &out, input)
            == 0) {
            EXPECT_EQ(hex(rc4(key, data)), hex(out));
        }
    }
}
