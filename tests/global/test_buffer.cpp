/*
 * Checks the ways bytes and text leave the library: a growing byte buffer, sinks that write to a
 * FILE or to such a buffer, and nozzles that take text and end in memory or in a file. The buffer
 * tests fix its storage rules: zero bytes behind appended text, capacity that doubles, contents
 * left alone when growth fails. The nozzle tests create, write, look at the count and close, in
 * that order, because a file's new contents show at its path after the close. Copies handed out by
 * buffers and memory nozzles belong to the caller, who frees them.
 */
#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/olksink.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

class Buffers : public GlobalTest {};

TEST_F(Buffers, NewBufferHasNoDataAndDupsAsEmptyText)
{
    OLKBuffer* b = olkBufferCreate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(olkBufferGetData(b), nullptr);
    EXPECT_EQ(olkBufferGetLength(b), 0u);
    // Starts at a value no empty buffer could report, so the check below proves that the call
    // stores the length even when there is no data.
    size_t length = 99;
    char* copy = olkBufferDupStr(b, &length);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(length, 0u);
    free(copy);
    olkBufferFree(b);
    // Null must be accepted by both free and reset, so cleanup code needs no test of its own.
    olkBufferFree(nullptr);
    olkBufferReset(nullptr);
}

TEST_F(Buffers, TextAppendsKeepTwoZeroBytesBehindTheData)
{
    OLKBuffer* b = olkBufferCreate();
    ASSERT_EQ(olkBufferAppendStr(b, "abc"), 0);
    auto* data = static_cast<unsigned char*>(olkBufferGetData(b));
    EXPECT_STREQ(reinterpret_cast<char*>(data), "abc");
    EXPECT_EQ(olkBufferGetLength(b), 3u);
    // Two zero bytes, not one: the same storage may be read as 16-bit text, whose terminator is a
    // whole unit.
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(data[4], 0);

    // The same bytes read as an istr once 16-bit text is appended to an even length.
    olkBufferReset(b);
    ASSERT_EQ(olkBufferAppendIstr(b, u"h\u00e9llo"), 0);
    // Reading up to the terminator works because the five units fill ten bytes and a zero unit
    // follows them.
    EXPECT_EQ(std::u16string(static_cast<IChar*>(olkBufferGetData(b))), u"h\u00e9llo");
    EXPECT_EQ(olkBufferGetLength(b), 10u);

    // Single bytes and units add no terminator; a text append restores it.
    olkBufferReset(b);
    olkBufferAppendByte(b, 'x');
    olkBufferAppendUnit(b, u'\u20ac');
    ASSERT_EQ(olkBufferGetLength(b), 3u);
    IChar unit;
    // The unit lies at offset 1, behind the single byte 'x', so it is copied out rather than read
    // through a misaligned pointer.
    memcpy(&unit, static_cast<char*>(olkBufferGetData(b)) + 1, 2);
    EXPECT_EQ(unit, u'\u20ac');
    olkBufferAppend(b, "yz", 2);
    size_t length = 0;
    char* copy = olkBufferDupStr(b, &length);
    EXPECT_EQ(length, 5u);
    // The length is odd here (1 + 2 + 2 = 5), and the copy still carries both zero bytes behind
    // it.
    EXPECT_EQ(copy[5], 0);
    EXPECT_EQ(copy[6], 0);
    free(copy);
    void* raw = olkBufferDup(b);
    EXPECT_EQ(memcmp(raw, olkBufferGetData(b), 5), 0);
    free(raw);
    olkBufferFree(b);
}

TEST_F(Buffers, GrowthDoublesFrom800Bytes)
{
    OLKBuffer* b = olkBufferCreate();
    std::string block(401, 'q');
    ASSERT_EQ(olkBufferAppend(b, block.data(), block.size()), 0);
    EXPECT_EQ(b->capacity, 800u);
    // 798 bytes leave exactly the two terminator bytes: no growth yet.
    ASSERT_EQ(olkBufferAppend(b, block.data(), 397), 0);
    EXPECT_EQ(b->capacity, 800u);
    // Brings the length to 799. A single byte asks for no terminator room, so 800 still suffices.
    ASSERT_EQ(olkBufferAppendByte(b, 'r'), 0);
    EXPECT_EQ(b->capacity, 800u);
    // A block append does count the terminator: 800 bytes of data plus 2 exceed 800, so the
    // capacity doubles.
    ASSERT_EQ(olkBufferAppend(b, "s", 1), 0);
    EXPECT_EQ(b->capacity, 1600u);
    std::string big(5000, 'z');
    ASSERT_EQ(olkBufferAppend(b, big.data(), big.size()), 0);
    // 5800 bytes plus 2 need more than one doubling: 1600, 3200, 6400.
    EXPECT_EQ(b->capacity, 6400u);
    EXPECT_EQ(olkBufferGetLength(b), 800u + 5000u);
    olkBufferFree(b);
}

TEST_F(Buffers, ReserveGivesTheAddressPastTheData)
{
    OLKBuffer* b = olkBufferCreate();
    olkBufferAppendStr(b, "abc");
    // Reserving nothing is a way to ask for the end of the data; the length stays 3.
    char* at = static_cast<char*>(olkBufferReserve(b, 0));
    EXPECT_EQ(at, static_cast<char*>(olkBufferGetData(b)) + 3);
    EXPECT_EQ(olkBufferGetLength(b), 3u);
    // The length grows at the reserve, before the caller has filled the bytes. The address is
    // taken afresh, as growth may move the storage.
    at = static_cast<char*>(olkBufferReserve(b, 4));
    memcpy(at, "defg", 4);
    EXPECT_EQ(olkBufferGetLength(b), 7u);
    EXPECT_EQ(std::string(static_cast<char*>(olkBufferGetData(b)), 7), "abcdefg");
    EXPECT_EQ(olkBufferReserve(nullptr, 4), nullptr);
    olkBufferFree(b);
}

TEST_F(Buffers, PointerListsHoldWholePointersAtAlignedOffsets)
{
    OLKBuffer* b = olkBufferCreate();
    int values[300];
    olkBufferAppendByte(b, 1); // a stray byte is overwritten by the first pointer
    for (int& v : values)
        ASSERT_EQ(olkBufferAppendPtr(b, &v), 0);
    // Exactly 300 pointers: the stray byte left no gap, since the offset was rounded down from 1
    // to 0.
    ASSERT_EQ(olkBufferGetLength(b), 300 * sizeof(void*));
    void* list[300];
    memcpy(list, olkBufferGetData(b), sizeof list);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(list[i], &values[i]) << i;
    olkBufferFree(b);
}

TEST_F(Buffers, FailedGrowthLeavesTheBufferAsItWas)
{
    OLKBuffer* b = olkBufferCreate();
    olkBufferAppendStr(b, "keep");
    unsigned char* data = b->data;
    size_t capacity = b->capacity;
    // Beyond any memory, so the growth fails before anything is copied.
    EXPECT_EQ(olkBufferAppend(b, "x", SIZE_MAX / 2), 4);
    EXPECT_EQ(olkGetError(), 4);
    EXPECT_EQ(olkBufferReserve(b, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(b->data, data);
    EXPECT_EQ(b->capacity, capacity);
    EXPECT_EQ(olkBufferGetLength(b), 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(b->data), "keep");
    olkBufferFree(b);
}

class Nozzles : public GlobalTest {};

TEST_F(Nozzles, MemoryNozzleCountsUnitsAndReturnsTheText)
{
    OLKNozzle* n = olkMemNozzleCreate();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, OLK_NOZZLE_MEMORY);
    EXPECT_EQ(n->open, 1);
    EXPECT_EQ(olkNozzleWrite(n, u"AB"), 2);
    EXPECT_EQ(n->writeUnit(n, u'C'), 1);
    EXPECT_EQ(olkNozzleWriteC(n, "de"), 2);
    // Units add up over the three ways of writing: 2 + 1 + 2.
    EXPECT_EQ(n->count, 5);
    size_t count = 0;
    IChar* text = olkMemNozzleGetText(n, &count);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"ABCde");
    EXPECT_EQ(count, 5u);
    // Freed while the nozzle is still open, so the text has to be an allocation apart from the
    // nozzle.
    free(text);
    olkNozzleClose(n);
    olkNozzleClose(nullptr);
}

TEST_F(Nozzles, FileNozzleWritesBytesAndIsNoMemoryNozzle)
{
    TempDir dir;
    std::string path = dir.file("out.txt");
    OLKNozzle* n = olkFileNozzleCreate(path.c_str());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, OLK_NOZZLE_FILE);
    olkFileNozzleSetType(n, 0x54455854); // TEXT
    EXPECT_EQ(olkNozzleWrite(n, u"Hello, "), 7);
    EXPECT_EQ(olkNozzleWriteC(n, "world"), 5);
    EXPECT_EQ(n->writeUnit(n, u'!'), 1);
    EXPECT_EQ(n->count, 13);
    // Asking a file nozzle for its text gives null and sets error 23 instead of reading the file
    // back.
    EXPECT_EQ(olkMemNozzleGetText(n, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), 23);
    olkNozzleClose(n);
    EXPECT_EQ(readFile(path), "Hello, world!");
}

TEST_F(Nozzles, FileNozzleReplacesAnOldFileOnlyAtTheClose)
{
    TempDir dir;
    std::string path = dir.write("out.txt", "old contents");
    OLKNozzle* n = olkFileNozzleCreate(path.c_str());
    ASSERT_NE(n, nullptr);
    olkNozzleWrite(n, u"new");
    // Read between write and close: a reader of the path must still find the old contents in full.
    EXPECT_EQ(readFile(path), "old contents");
    olkNozzleClose(n);
    EXPECT_EQ(readFile(path), "new");
}

TEST_F(Nozzles, FileNozzleThatCannotOpenFailsWithCode5)
{
    TempDir dir;
    // The folder "missing" is never made, so the open fails whatever rights the user has.
    std::string path = dir.file("missing/out.txt");
    EXPECT_EQ(olkFileNozzleCreate(path.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Failed to open file '" + path + "' for output"),
        std::string::npos);
}

class Sinks : public GlobalTest {};

// The serialiser, TIFF to PDF and the nozzles write through sinks: the count
// is where the next byte goes, and the first failure stops the sink.
TEST_F(Sinks, CountWhatTheyTakeAndKeepTheFirstFailure)
{
    OLKBuffer* buffer = olkBufferCreate();
    FILE* file = tmpfile();
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(file, nullptr);
    // Unbuffered, so the device refuses the bytes at the write itself. With a buffer, stdio would
    // accept them and the error would come at a later flush, after the sink had counted them.
    if (full)
        setvbuf(full, nullptr, _IONBF, 0);
    // The output is chosen by which pointer is set; with both null the sink has to report EBADF.
    struct Case {
        const char* name;
        FILE* file;
        OLKBuffer* buffer;
        int error; // 0: every write succeeds
    } cases[] = {
        {"memory", nullptr, buffer, 0},
        {"file", file, nullptr, 0},
        {"full disk", full, nullptr, ENOSPC},
        {"no output", nullptr, nullptr, EBADF},
    };
    for (const Case& c : cases) {
        // Systems without /dev/full skip this row; its null FILE would otherwise act as the "no
        // output" case.
        if (c.name == std::string("full disk") && !full)
            continue;
        SCOPED_TRACE(c.name);
        OLKSink sink;
        olkSinkInit(&sink, c.file, c.buffer);
        int rc = olkSinkPuts(&sink, "obj ");
        rc |= olkSinkPutInt(&sink, -1234567890123LL);
        // Passed with its length, because the zero byte would end a C string.
        rc |= olkSinkWrite(&sink, "\0R", 2);
        rc |= olkSinkWrite(&sink, "ignored", 0);
        // Or-ing keeps a failure from any of the four writes, as -1 has all its bits set.
        EXPECT_EQ(rc, c.error ? -1 : 0);
        EXPECT_EQ(sink.error, c.error);
        // 4 bytes of "obj ", 14 of the number with its sign, 2 of the zero and R, none for the
        // empty write: 20.
        EXPECT_EQ(sink.count, c.error ? 0 : 20);
        // A sink that failed takes nothing more.
        EXPECT_EQ(olkSinkPuts(&sink, "x"), c.error ? -1 : 0);
        EXPECT_EQ(sink.count, c.error ? 0 : 21);
    }
    EXPECT_EQ(std::string(static_cast<char*>(olkBufferGetData(buffer)), olkBufferGetLength(buffer)),
        std::string("obj -1234567890123\0Rx", 21));
    // A stream open for update needs repositioning between writing and reading; this also goes
    // back to the first byte.
    rewind(file);
    char back[32] = {};
    EXPECT_EQ(fread(back, 1, sizeof back, file), 21u);
    EXPECT_EQ(std::string(back, 21), std::string("obj -1234567890123\0Rx", 21));
    fclose(file);
    if (full)
        fclose(full);
    olkBufferFree(buffer);
    EXPECT_EQ(olkSinkWrite(nullptr, "x", 1), -1);
}

TEST_F(Nozzles, FileNozzleCountsTheBytesItsTextSettingsWrite)
{
    TempDir dir;
    std::string path = dir.file("out.txt");
    ASSERT_EQ(istrSetEscapes(16, "", ""), 0); // UTF-8
    OLKNozzle* n = olkFileNozzleCreate(path.c_str());
    ASSERT_NE(n, nullptr);
    // In UTF-8 the first character takes 2 bytes and the second 3, and the call returns bytes, not
    // the 2 units given.
    EXPECT_EQ(olkNozzleWrite(n, u"\u00e9\u20ac"), 5);
    // A single unit returns 1 although it puts 2 bytes in the file; the count follows the bytes, 5
    // + 2 = 7.
    EXPECT_EQ(n->writeUnit(n, u'\u00e9'), 1);
    EXPECT_EQ(n->count, 7);
    olkNozzleClose(n);
    EXPECT_EQ(readFile(path), "\xC3\xA9\xE2\x82\xAC\xC3\xA9");
}
