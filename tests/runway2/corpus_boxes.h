// The per-file acceptance check of the user's boxes and links: the items the
// layout layer reads from a PDF against the Link annotations qpdf --json
// shows (those whose action S, or a Dest without action, is GoTo, GoToR, URI,
// Launch or a box name, without the program's stamp key), in list order,
// with their pages and rectangles (bottom and top ordered, within 0.01).
#pragma once
#include <string>

// The caller has started the libraries on the thread (olkGlobalInit,
// ipdInit). "" when both agree; "skip: <why>" when qpdf or the library
// cannot open the file (or the oracle is missing); otherwise what differs.
std::string corpusBoxesCheck(const std::string& path, const char* password);
