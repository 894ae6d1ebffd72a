// The table macros: what a table template of the output style may ask about
// the table being written (the page's current table, row and cell while
// olkTableOutput walks it): its size, the current row and column, spans, the
// border, a cell's right edge and width, and a general-purpose counter.
//
//   NUMROWS, NUMCOLS          the table's rows and columns
//   ROWINDEX, COLINDEX        the current row and column, from 1
//   ROWSPAN, COLSPAN          the current cell's spans
//   COLRIGHT [multiplier]     the cell's right edge from the table's left
//                             edge, in twentieths of a point or times the
//                             multiplier
//   CELLWIDTH                 the cell's width in half base-font sizes
//   ISROWSPAN a [b]           a for a cell spanning rows, b for one covered
//                             by a span from above
//   ISEMPTYCELL a [b]         a for a cell without items, else b
//   ISTABBORDER a [b]         a for a ruled table, else b
//   ISINTABLE a [b]           a while a table is written, else b
//   COLSPANCHAR text          the text once per column the cell spans
//   COUNTER [n | set n]       the counter; adds n; sets it to n
//
// "*" as the first text writes nothing. Outside a table the table macros
// fail with 25 (not in scope), ISINTABLE and COUNTER excepted.
#pragma once

struct Runway;

// Registers the table macros on the engine's macro engine. 0 or the code.
int addTableMacros(Runway* engine);
