// Swatches: the colours the open document already uses, shown as a list of
// rows (a colour cell and a text naming the colour space and components) from
// which the user takes a colour. The list filling is shared by the colour
// picker's Swatches tab and by CSwatches, a dialog that offers only the list
// with a fill-and-line preview.
#pragma once
#include <QColor>
#include <QDialog>

#include <string>

#include "quarn/colourspec.h"

class CExListCtrl;
class CFillOrLine;
class QCheckBox;
class QLabel;
class QPushButton;
class CTembraSoloView;
struct IPColour;
struct IPColourEntry;
struct IPGState;
struct IPPage;

// Column 1's text for a colour: the family's label and its components
// rounded half away from zero (RGB channels × 255, others × 100), each
// followed by a space; "No Colour" for a colour without family.
std::string swatchRowText(const IPColour* colour);
// The colour of a row's cell: RGB families from the rounded channels; the
// rest through a colour value for the page, read as RGB and truncated (white
// for a colour without family or one that cannot be converted).
QColor swatchRowColour(const IPColour* colour, IPPage* page);
// Writes row's column 1 text and column 0 background for catalogue[index].
void setSwatchRow(CExListCtrl* list, const IPColourEntry* catalogue, int index, int row, IPPage* page);
// Adds a row per entry (entries used only by paths skipped when restricting
// to text) with its catalogue index as item data, in one pass without
// repainting per row. Returns the number of rows.
int fillSwatchList(CExListCtrl* list, const IPColourEntry* catalogue, int count, bool restrictToText,
    IPPage* page = nullptr);
// The list style of a swatch list: grid lines, full-row selection, two
// untitled columns of 25 and 100, no horizontal scroll bar.
void setupSwatchList(CExListCtrl* list);
// Marks row as the chosen one (column 1 black on grey 141) and puts the
// previously chosen row back to black on white; clears the row's selection.
// *highlighted is updated. Returns the row's catalogue index (-1 for a bad
// row).
int highlightSwatchRow(CExListCtrl* list, int row, int* highlighted);
// The value a swatch gives: (Grey, None) for a colour without family, else
// the colour for the page with state Set.
ColourSpec swatchColourSpec(const IPColour* colour, IPPage* page);

// The swatches dialog: the list, a fill-and-line preview, OK, Cancel, Help
// and "Restrict to text colours". After OK the caller reads current().
class CSwatches : public QDialog
{
    Q_OBJECT
public:
    explicit CSwatches(QWidget* parent = nullptr);
    ~CSwatches() override;

    // Takes the two values (flag unused); fill is current; start-up keeps them.
    void SetColours(const ColourSpec& fill, const ColourSpec& line, int flag);
    // The active document's catalogue (under a wait cursor); the status text
    // holds the library's error when it cannot be built.
    void LoadCatalogue();
    // Uses the given catalogue instead (tests, callers holding one).
    void SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page = nullptr);
    // Values from the view's selection or the drawing state (see the .cpp).
    void LoadColours();
    void ShowAll();
    // Start-up: runs once, on the first show (or when called).
    virtual void OnInitDialog();

    // Fill the list again (restriction changed).
    void Refill();
    // A row chosen in the list.
    void ChooseRow(int row);
    // A click on the preview at a screen point.
    void PreviewClicked(const QPoint& screenPoint);

    ColourSpec& fill() { return m_fill; }
    ColourSpec& line() { return m_line; }
    ColourSpec* current() const { return m_current; }
    bool fromSelection() const { return m_fromSelection; }
    CExListCtrl* list() const { return m_list; }
    CFillOrLine* preview() const { return m_preview; }
    QCheckBox* restrictBox() const { return m_restrict; }
    QLabel* statusLabel() const { return m_label; }
    int highlightedRow() const { return m_highlighted; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    CExListCtrl* m_list = nullptr;
    CFillOrLine* m_preview = nullptr;
    QLabel* m_label = nullptr;
    QCheckBox* m_restrict = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    const IPColourEntry* m_catalogue = nullptr;
    int m_count = 0;
    IPPage* m_page = nullptr;
    ColourSpec m_fill {ColourRGB, ColourSet, 0, 0, 0};
    ColourSpec m_line {ColourRGB, ColourNone, 0, 0, 0};
    ColourSpec* m_current = &m_fill;
    int m_highlighted = -1;
    bool m_fromSelection = false;
    bool m_ready = true;
    bool m_filling = false;
    bool m_initialised = false;
    bool m_placementSaved = false;
    int m_fixedWidth = 0;
};
