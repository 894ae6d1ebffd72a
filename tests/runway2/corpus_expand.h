// The document-information macros of quarntool expand checked on one real
// file against what pikepdf reads from its Info dictionary. Called once per
// corpus file by the corpus tests (files the program refuses, such as AES-256
// ones whose password needs normalisation, are the caller's to leave out).
#pragma once
#include <string>

namespace runwaytest {

// "[TITLE]|[AUTHOR]|[SUBJECT]|[KEYWORDS]|[CREATOR]|[PRODUCER]" expands to the
// six Info texts as pikepdf decodes them (an absent or non-string entry
// empty; "(Unknown)" in every field only for a file without Info), and
// "[CREATED %Y-%m-%d]" to the first eight digits after "D:" of the stored
// CreationDate whenever at least 14 digits follow and make a date (one on no
// calendar is kept as stored). A file that qpdf finds without pages may be
// refused with 5: the layout layer opens no such document. A file pikepdf
// cannot open is not compared. The password, when not empty, is given to
// both. Failures name the file.
void expectExpandMatchesInfo(
    const std::string& quarntool, const std::string& pdf, const std::string& password);

} // namespace runwaytest
