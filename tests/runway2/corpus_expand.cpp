// quarntool expand on a real file against pikepdf's reading of its Info.
#include "corpus_expand.h"

#include "test_filter_support.h"
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What pikepdf reads, one line each: "open" (or "closed <reason>"); the
// expected expansion of the six texts as UTF-8 in hexadecimal; the expected
// creation date, or "-" when the stored one is not "D:" and 14 digits. A text
// is the program's 16-bit text: UTF-16 and UTF-8 end at a zero, and a zero
// byte of PDFDocEncoding, which has no character for it, reads as U+FFFD. A
// time on no calendar (month 00) is kept as stored, compared when ASCII.
const char* const kExpandInfoOracle = R"PY(
import re, sys
import pikepdf
path, password = sys.argv[1], sys.argv[2]
try:
    pdf = pikepdf.open(path, password=password)
except Exception as error:
    print("closed", str(error).replace("\n", " "))
    sys.exit(0)

def text(value):
    if not isinstance(value, pikepdf.String):
        return ""
    raw, decoded = bytes(value), str(value)
    if raw[:2] in (b"\xfe\xff", b"\xff\xfe") or raw[:3] == b"\xef\xbb\xbf":
        return decoded.split("\x00")[0]
    return decoded.replace("\x00", "\ufffd")

def on_calendar(d):
    year, month, day = int(d[0:4]), int(d[4:6]), int(d[6:8])
    hour, minute, second = int(d[8:10]), int(d[10:12]), int(d[12:14])
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    return 1 <= month <= 12 and 1 <= day <= days[month - 1] and hour <= 23 and minute <= 59 and second <= 59

info = pdf.trailer.get("/Info")
created = "-"
if not isinstance(info, pikepdf.Dictionary):
    fields = ["(Unknown)"] * 6
else:
    fields = [text(info.get(key)) for key in ("/Title", "/Author", "/Subject", "/Keywords", "/Creator", "/Producer")]
    value = info.get("/CreationDate")
    raw = bytes(value) if isinstance(value, pikepdf.String) else b""
    match = re.match(rb"D:([0-9]{14})", raw)
    if match:
        digits = match.group(1).decode()
        if on_calendar(digits):
            created = digits[0:4] + "-" + digits[4:6] + "-" + digits[6:8]
        elif len(raw) < 100 and all(32 <= b < 127 for b in raw):
            created = raw.decode()
print("open")
print("|".join(fields).encode("utf-8", "surrogatepass").hex())
print(created)
)PY";

struct ExpandRun {
    int rc = -1;
    std::string out, err;
};

ExpandRun expandTemplate(const std::string& quarntool, const std::string& pdf, const std::string& password,
    const std::string& text)
{
    std::vector<std::string> argv {quarntool, "expand", pdf, text};
    if (!password.empty())
        argv.insert(argv.end(), {"--password", password});
    ExpandRun r;
    r.rc = quarntest::runSeparately(argv, &r.out, &r.err);
    // The command ends its text with a line end.
    if (r.rc == 0 && !r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r;
}

std::string expandHexBytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

namespace runwaytest {

void expectExpandMatchesInfo(
    const std::string& quarntool, const std::string& pdf, const std::string& password)
{
    std::string oracle;
    ASSERT_EQ(quarntest::python(kExpandInfoOracle, {pdf, password}, &oracle), 0) << pdf << ": " << oracle;
    std::vector<std::string> lines = quarntest::splitText(oracle, '\n');
    if (lines.empty() || lines[0] != "open")
        return; // pikepdf cannot open it either: nothing to compare with
    ASSERT_GE(lines.size(), 3u) << pdf << ": " << oracle;

    ExpandRun texts = expandTemplate(
        quarntool, pdf, password, "[TITLE]|[AUTHOR]|[SUBJECT]|[KEYWORDS]|[CREATOR]|[PRODUCER]");
    // The layout layer opens no document without pages (pikepdf counts the
    // pages of some broken trees that qpdf and the program find empty).
    if (texts.rc == 1 && texts.err.find("error 5: ") != std::string::npos
        && filtertest::qpdfPageCount(pdf, password) == 0)
        return;
    ASSERT_EQ(texts.rc, 0) << pdf << ": " << texts.err;
    EXPECT_EQ(texts.out, expandHexBytes(lines[1])) << pdf;

    if (lines[2] == "-")
        return;
    ExpandRun created = expandTemplate(quarntool, pdf, password, "[CREATED %Y-%m-%d]");
    ASSERT_EQ(created.rc, 0) << pdf << ": " << created.err;
    EXPECT_EQ(created.out, lines[2]) << pdf;
}

} // namespace runwaytest
