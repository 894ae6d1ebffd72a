// Fuzz target: FDF import as data. A small form (text field, check box, radio
// group with its value on the parent, combo box, multiple-selection list) is
// opened once per input, the input is imported into it as an FDF file's
// bytes, and the form data are then written in each format.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipformdata.h"

#include <map>
#include <string>

namespace {

std::string formPdf()
{
    const std::string w = "/Type /Annot /Subtype /Widget /Rect [0 0 10 10] ";
    std::map<int, std::string> objects {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 9 0 R 10 0 R] >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>"},
        {4, "<< " + w + "/FT /Tx /T (text) /V (a) >>"},
        {5, "<< " + w + "/FT /Btn /T (check) /AS /Off /AP << /N << /On 11 0 R >> >> >>"},
        {6, "<< /FT /Btn /Ff 49152 /T (radio) /V /x /Kids [7 0 R 8 0 R] >>"},
        {7, "<< " + w + "/Parent 6 0 R /AS /x /AP << /N << /x 11 0 R >> >> >>"},
        {8, "<< " + w + "/Parent 6 0 R /AS /Off /AP << /N << /y 11 0 R >> >> >>"},
        {9, "<< " + w + "/FT /Ch /Ff 131072 /T (combo) /Opt [[(e) (Shown)] (f)] >>"},
        {10, "<< " + w + "/FT /Ch /Ff 2097152 /T (list) /Opt [(a) (b) (c)] /V [(a) (b)] >>"},
        {11, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
    };
    std::string out = "%PDF-1.7\n";
    std::string xref = "xref\n0 12\n0000000000 65535 f \n";
    for (const auto& [n, body] : objects) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        xref += line;
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t at = out.size();
    return out + xref + "trailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    static const std::string form = [] {
        std::string bytes = formPdf();
        return fuzzing::writeInput("form.pdf", bytes.data(), bytes.size());
    }();
    if (!started || form.empty() || ipdInit() != 0)
        return 0;
    if (IPDoc* doc = ipDocCreate(form.c_str())) {
        int changed = 0;
        ipDocImportFormData(doc, reinterpret_cast<const char*>(data), size, &changed);
        olkClearError();
        for (int format : {IP_FORM_FDF, IP_FORM_XFDF, IP_FORM_HTML}) {
            size_t length = 0;
            std::free(ipDocFormDataText(doc, format, 1, nullptr, 0, 1, &length));
            olkClearError();
        }
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
