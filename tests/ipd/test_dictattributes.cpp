// Typed dictionary attributes declared in a product XML.
#include "global/text/olkxml.h"
#include "ipd_support.h"
#include "ipdictattributes.h"

#include <string>
#include <vector>

namespace {

// An Attributes section as the product definition file holds it. Key elements
// give their default in the first attribute.
const char kProduct[] = R"(<?xml version="1.0"?>
<Attributes>
  <GalleyAttributes name="Body">
    <Boolean value="1" key="Locked" name="Locked"/>
    <Name value="" key="Style" name="Style"/>
    <String value="hello" key="Note" name="Note"/>
    <Integer value="3" key="Columns" name="Columns"/>
    <Float value="1.5" key="Gutter" name="Gutter"/>
    <Enum type="Name" key="Align" name="Alignment">
      <Value v="Left" name="Left side"/>
      <Value v="Right" name="Right side" selected="yes"/>
    </Enum>
    <Boolean value="0" key="Shadow" name="Shadow"/>
    <Comment text="not a key"/>
  </GalleyAttributes>
  <GalleyAttributes name="Caption">
    <Integer value="7" key="Lines" name="Lines"/>
    <Enum type="Float" key="Scale" name="Scale">
      <Value v="0.5" name="Half"/>
      <Value v="1" name="Full" selected=""/>
    </Enum>
  </GalleyAttributes>
  <PageAttributes>
    <Integer value="2" key="Count" name="Count"/>
  </PageAttributes>
  <AreaAttributes name="Broken">
    <Integer value="2" key="NoName"/>
  </AreaAttributes>
  <BadEnum>
    <Enum type="Colour" key="Ink" name="Ink"><Value v="x" name="X"/></Enum>
  </BadEnum>
  <EmptyEnum>
    <Enum type="Name" key="Ink" name="Ink"/>
  </EmptyEnum>
</Attributes>
)";

// Each test parses the product XML anew and gets two things to work with: section, the Attributes
// element, and dict, an empty dictionary in doc that the test fills as it needs.
class DictAttributesTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // The parser writes into the text it is given and the tree points back into it, so a
        // writable copy is made in a member that outlives root.
        xml = kProduct;
        root = ezxml_parse_str(&xml[0], xml.size());
        ASSERT_NE(root, nullptr);
        // ezxml returns a root even for malformed text and keeps the message in it, so a root that
        // is not null does not yet prove a good parse.
        ASSERT_STREQ(ezxml_error_text(root), "");
        section = root;
        dict = ipDictCreate(doc);
        ASSERT_NE(dict, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown also after a failed ASSERT in SetUp, so root may still hold
        // its initial null here.
        ezxml_free(root);
        IpdTest::TearDown();
    }

    struct Row {
        std::string key;
        std::string value;
        int type;
        std::string name;
        std::string display;
    };

    std::vector<Row> rows(IPDictAttrib* array, int count)
    {
        std::vector<Row> out;
        for (int i = 0; i < count; ++i) {
            const char* display = ipDictAttribsGetDisplayValue(array, i);
            out.push_back({array[i].key ? array[i].key : "<null>", array[i].value ? array[i].value : "<null>",
                array[i].type, array[i].name ? array[i].name : "<null>", display ? display : "<null>"});
        }
        return out;
    }

    IPObj boolObj(int v)
    {
        IPObj o;
        return *ipObjSetBool(v, &o);
    }

    std::string xml;
    ezxml* root = nullptr;
    ezxml* section = nullptr;
    IPDict* dict = nullptr;
};

TEST_F(DictAttributesTest, ValidTypes)
{
    int count = 0;
    int index = -1;
    // The names come in file order, and the caller frees the array alone, not the strings in it.
    // index tells which type the dictionary has; with no OrlecTypeName in dict it is 0, the first.
    const char** types = ipDictAttribsGetValidTypes("GalleyAttributes", section, dict, &count, &index);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(types[0], "Body");
    EXPECT_STREQ(types[1], "Caption");
    EXPECT_EQ(index, 0);
    std::free(types);

    put(dict, "OrlecTypeName", nameObj("Caption"));
    types = ipDictAttribsGetValidTypes("GalleyAttributes", section, dict, &count, &index);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(index, 1);
    std::free(types);

    // A kind of one type names it by the kind itself.
    types = ipDictAttribsGetValidTypes("PageAttributes", section, nullptr, &count, &index);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(types[0], "PageAttributes");
    std::free(types);

    EXPECT_EQ(ipDictAttribsGetValidTypes("NoSuchAttributes", section, dict, &count, &index), nullptr);
    EXPECT_EQ(olkGetError(), 42);
    EXPECT_STREQ(
        olkGetErrorMessage(), "Your product.xml file has an invalid/missing Attributes dictionary section");
}

TEST_F(DictAttributesTest, RecordsTakeTheDeclaredDefaults)
{
    int count = 0;
    // No type is asked for and dict names none, so the first one, Body, is used. The last argument
    // stands in for a Name default that is empty: Style has an empty value in the XML and gets
    // "Normal".
    IPDictAttrib* array
        = ipDictGetAttribsArray(doc, dict, &count, section, "GalleyAttributes", nullptr, "Normal");
    ASSERT_NE(array, nullptr) << olkGetErrorMessage();
    // Grouped by element name: both Booleans first, then the other names in order.
    std::vector<Row> r = rows(array, count);
    ASSERT_EQ(r.size(), 8u);
    // Shadow is declared after Align yet sits at 1, which moves Style to 2 and leaves Align at 6;
    // the indexes used in these tests follow this order. Align takes Right, the value marked as
    // selected, and displays that value's name.
    const Row expected[] = {
        {"Locked", "1", IPOBJ_BOOL, "Locked", "1"}, {"Shadow", "0", IPOBJ_BOOL, "Shadow", "0"},
        {"Style", "Normal", IPOBJ_NAME, "Style", "Normal"}, {"Note", "hello", IPOBJ_STRING, "Note", "hello"},
        {"Columns", "3", IPOBJ_INT, "Columns", "3"}, {"Gutter", "1.5", IPOBJ_REAL, "Gutter", "1.5"},
        {"Align", "Right", IPOBJ_NAME, "Alignment", "Right side"},
        {"<null>", "<null>", 0, "<null>", "<null>"}, // an element that declares no key
    };
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].key, expected[i].key) << i;
        EXPECT_EQ(r[i].value, expected[i].value) << i;
        EXPECT_EQ(r[i].type, expected[i].type) << i;
        EXPECT_EQ(r[i].name, expected[i].name) << i;
        EXPECT_EQ(r[i].display, expected[i].display) << i;
    }
    EXPECT_EQ(ipDictAttribsGetEnumCount(array, 6), 2);
    EXPECT_STREQ(ipDictAttribsGetEnumName(array, 6, 0), "Left side");
    EXPECT_EQ(ipDictAttribsGetEnumName(array, 6, 2), nullptr);
    EXPECT_EQ(array[6].enums[1].selected, 1);
    EXPECT_STREQ(ipNameGetStr(array[6].enums[0].value.v.name), "Left");

    // Choosing an enumerator by its display name; an unknown value displays as it is.
    ASSERT_EQ(ipDictAttribsSetValueFromEnum(array, 6, "Left side"), 0);
    EXPECT_STREQ(array[6].value, "Left");
    ASSERT_EQ(ipDictAttribsSetValue(array, 6, "Centre"), 0);
    EXPECT_STREQ(ipDictAttribsGetDisplayValue(array, 6), "Centre");
    ipDictAttribsFree(array, count);
}

TEST_F(DictAttributesTest, RecordsTakeTheDictionaryValues)
{
    // With null as the type, OrlecTypeName in the dictionary decides, so these are Caption's two
    // records and not Body's.
    put(dict, "OrlecTypeName", nameObj("Caption"));
    put(dict, "Lines", intObj(12));
    put(dict, "Scale", intObj(4)); // an integer where a real is declared
    int count = 0;
    IPDictAttrib* array = ipDictGetAttribsArray(doc, dict, &count, section, "GalleyAttributes", nullptr, "");
    ASSERT_NE(array, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(array[0].value, "12");
    EXPECT_STREQ(array[1].value, "4");
    // The record takes the type of the object found, not the declared one. No Scale enumerator is
    // 4, so the number itself is displayed.
    EXPECT_EQ(array[1].type, IPOBJ_INT);
    EXPECT_STREQ(ipDictAttribsGetDisplayValue(array, 1), "4");
    ipDictAttribsFree(array, count);

    put(dict, "Scale", realObj(0.5f));
    array = ipDictGetAttribsArray(doc, dict, &count, section, "GalleyAttributes", "Caption", "");
    ASSERT_NE(array, nullptr);
    // The value reads 0.500000 while the XML has 0.5, and Half is still found, so enumerators are
    // matched by value and not by their text.
    EXPECT_STREQ(array[1].value, "0.500000");
    EXPECT_STREQ(ipDictAttribsGetDisplayValue(array, 1), "Half");
    ipDictAttribsFree(array, count);

    // Values of another type than declared are not taken; long strings are not shown.
    IPDict* body = ipDictCreate(doc);
    put(body, "Locked", boolObj(1));
    put(body, "Columns", nameObj("Three"));
    put(body, "Note", stringObj(std::string(600, 'n')));
    put(body, "Style", nameObj("Heading"));
    array = ipDictGetAttribsArray(doc, body, &count, section, "GalleyAttributes", "Body", "Normal");
    ASSERT_NE(array, nullptr);
    // A Boolean taken from the dictionary reads True, whereas a default keeps the XML's own text,
    // such as 1.
    EXPECT_STREQ(array[0].value, "True");
    EXPECT_STREQ(array[2].value, "Heading");
    // A null value marks a string that was too long to show; the record itself stays in the array,
    // and RecordsAreWrittenBack checks that such an entry survives a write.
    EXPECT_EQ(array[3].value, nullptr);
    // The name Three does not fit the declared Integer, so the default 3 stays.
    EXPECT_STREQ(array[4].value, "3");
    ipDictAttribsFree(array, count);

    // A type that is not declared gives nothing and no error.
    olkClearError();
    EXPECT_EQ(ipDictGetAttribsArray(doc, dict, &count, section, "GalleyAttributes", "Footer", ""), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    // The single type of a kind answers to the kind's name as well.
    array = ipDictGetAttribsArray(doc, dict, &count, section, "PageAttributes", "PageAttributes", "");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, 1);
    ipDictAttribsFree(array, count);
}

TEST_F(DictAttributesTest, BadDeclarations)
{
    int count = 0;
    const struct {
        const char* kind;
        int code;
        const char* message;
    } cases[] = {
        {"AreaAttributes", 36, "addKeyValueToDictAttribs"}, // a key without "name"
        {"BadEnum", 35, "addKeyValueToDictAttribs"}, // an Enum of an unknown type
        {"EmptyEnum", 36, "addKeyValueToDictAttribs"}, // an Enum without values
        {"NoSuchAttributes", 36, "ipDictGetAttribsArray"}, // no type element at all
    };
    for (const auto& c : cases) {
        olkClearError();
        // One bad key fails the whole call: no partial array comes back, so there is nothing to
        // free.
        EXPECT_EQ(ipDictGetAttribsArray(doc, dict, &count, section, c.kind, nullptr, ""), nullptr) << c.kind;
        EXPECT_EQ(olkGetError(), c.code) << c.kind;
        EXPECT_STREQ(olkGetErrorMessage(), c.message) << c.kind;
    }
    EXPECT_EQ(ipDictGetAttribsArray(nullptr, dict, &count, section, "PageAttributes", nullptr, ""), nullptr);
    EXPECT_EQ(olkGetError(), 10);
    // A kind missing from the XML gives 36 here, where ipDictAttribsGetValidTypes gives 42.
    EXPECT_EQ(ipOrlecDictCreateFromXML(doc, "NoSuchAttributes", section, ""), nullptr);
    EXPECT_EQ(olkGetError(), 36);
    EXPECT_EQ(ipOrlecDictCreateFromXML(doc, "EmptyEnum", section, ""), nullptr);
    EXPECT_EQ(olkGetError(), 36);
}

TEST_F(DictAttributesTest, NewDictionaryHoldsTheDefaults)
{
    IPDict* made = ipOrlecDictCreateFromXML(doc, "GalleyAttributes", section, "Normal");
    ASSERT_NE(made, nullptr) << olkGetErrorMessage();
    IPDict* d = made;
    // The first of each element name only: Locked but not Shadow.
    EXPECT_EQ(ipDictGetCount(d), 6);
    EXPECT_EQ(text(*ipDictGet(d, "Locked", IPOBJ_BOOL)), "true");
    EXPECT_EQ(ipDictGet(d, "Shadow", -1), nullptr);
    olkClearError();
    EXPECT_EQ(text(*ipDictGet(d, "Style", IPOBJ_NAME)), "/Normal");
    EXPECT_EQ(text(*ipDictGet(d, "Note", IPOBJ_STRING)), "hello");
    EXPECT_EQ(text(*ipDictGet(d, "Columns", IPOBJ_INT)), "3");
    EXPECT_EQ(text(*ipDictGet(d, "Gutter", IPOBJ_REAL)), "1.500000");
    // The default is the selected enumerator, not the first one declared.
    EXPECT_EQ(text(*ipDictGet(d, "Align", IPOBJ_NAME)), "/Right");
}

TEST_F(DictAttributesTest, RecordsAreWrittenBack)
{
    IPDict* parent = ipDictCreate(doc);
    put(dict, "Note", stringObj(std::string(600, 'n')));
    int count = 0;
    // Note is already 600 characters long in dict, so its record comes with a null value; the
    // other keys get their defaults, as dict has nothing else.
    IPDictAttrib* array
        = ipDictGetAttribsArray(doc, dict, &count, section, "GalleyAttributes", "Body", "Normal");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(ipDictAttribsSetValue(array, 0, "true"), 0); // only "True" writes true
    ASSERT_EQ(ipDictAttribsSetValue(array, 1, "True"), 0);
    // Values are set as text and turned into an object of the declared type when written: "-17"
    // becomes an integer, "2.25" a real.
    ASSERT_EQ(ipDictAttribsSetValue(array, 4, "-17"), 0);
    ASSERT_EQ(ipDictAttribsSetValue(array, 5, "2.25"), 0);
    // Writing does three things: it stores the records' values in dict, notes the type there as
    // OrlecTypeName, and enters dict in parent under the kind's name. Note's record has no value
    // and is passed over.
    ASSERT_EQ(ipDictAttribsWrite(doc, dict, array, count, "GalleyAttributes", parent, "Body"), 0);
    ipDictAttribsFree(array, count);

    EXPECT_EQ(text(*ipDictGet(dict, "Locked", IPOBJ_BOOL)), "false");
    EXPECT_EQ(text(*ipDictGet(dict, "Shadow", IPOBJ_BOOL)), "true");
    // Style and Align were not in dict before and the test did not set them: the write puts in
    // their defaults as well.
    EXPECT_EQ(text(*ipDictGet(dict, "Style", IPOBJ_NAME)), "/Normal");
    EXPECT_EQ(text(*ipDictGet(dict, "Columns", IPOBJ_INT)), "-17");
    EXPECT_EQ(text(*ipDictGet(dict, "Gutter", IPOBJ_REAL)), "2.250000");
    EXPECT_EQ(text(*ipDictGet(dict, "Align", IPOBJ_NAME)), "/Right");
    EXPECT_EQ(text(*ipDictGet(dict, "OrlecTypeName", IPOBJ_NAME)), "/Body");
    // The string too long to edit was left as it was.
    EXPECT_EQ(ipStringGetLength(ipDictGet(dict, "Note", IPOBJ_STRING)->v.string), 600);
    IPObj* under = ipDictGet(parent, "GalleyAttributes", IPOBJ_DICT);
    ASSERT_NE(under, nullptr);
    // parent refers to the very same dictionary, not to a copy, so later changes to dict show
    // there too.
    EXPECT_EQ(under->v.dict, dict);
}

} // namespace
