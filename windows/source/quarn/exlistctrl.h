// Report-style lists that colour their contents. CExListCtrl colours single
// cells (records are appended and the last matching one wins), sizes its
// columns to fit and can keep chosen scroll bars off. COrlecListCtrl colours
// whole rows and shows each cell's text as its tool tip. The colour rules are
// plain functions so tests can drive them without a window.
#pragma once
#include <QTreeWidget>
#include <cstdint>
#include <vector>

using COLORREF = std::uint32_t; // 0x00BBGGRR

struct SColor
{
    int item;
    int subItem; // -1: every column of the item
    COLORREF textColour;
    COLORREF background;
};

struct SColoredRow
{
    int item;
    COLORREF textColour;
    COLORREF background;
};

QColor exListColour(COLORREF colour);

// Black on white unless a record for the cell says otherwise; the last
// matching record wins.
void exListCellColours(const std::vector<SColor>& records, int row, int column,
                       COLORREF* text, COLORREF* background);
void orlecRowColours(const std::vector<SColoredRow>& records, int row,
                     COLORREF* text, COLORREF* background);
// The tool id of a cell; 0 means no cell.
int orlecToolId(int row, int column);

class CExListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    // Window styles that can be kept off.
    static constexpr unsigned kStyleHScroll = 0x00100000;
    static constexpr unsigned kStyleVScroll = 0x00200000;

    explicit CExListCtrl(QWidget* parent = nullptr);

    // Appends a record: black text on the given background.
    void SetCellColour(int item, int subItem, COLORREF background);
    const std::vector<SColor>& CellColours() const { return cells_; }
    void CellColoursAt(int row, int column, COLORREF* text, COLORREF* background) const;

    // Each column to the wider of its contents and its header, plus 15 pixels.
    void AutoSizeColumns();

    // kStyleHScroll / kStyleVScroll: those scroll bars are always off.
    void SetStylesToRemove(unsigned styles);
    unsigned StylesToRemove() const { return removeStyles_; }

private:
    std::vector<SColor> cells_;
    unsigned removeStyles_ = 0;
};

class COrlecListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit COrlecListCtrl(QWidget* parent = nullptr);

    // Replaces the item's record or appends one (white background), then
    // repaints.
    void SetRowColour(int item, COLORREF textColour);
    int FindRowColour(int item) const;
    const std::vector<SColoredRow>& RowColours() const { return rows_; }
    void RowColoursAt(int row, COLORREF* text, COLORREF* background) const;

    // The first selected row, or -1.
    int GetFirstSelected() const;

    void SetToolTips(bool on) { toolTips_ = on; }
    bool ToolTips() const { return toolTips_; }
    // A column whose cells show no tip (-1: none).
    void SetNoTipColumn(int column) { noTipColumn_ = column; }
    // The tip of column `column` shows the text of column `shown` (-1: none).
    void SetSubstitutedColumn(int column, int shown)
    {
        substColumn_ = column;
        substShown_ = shown;
    }

    // The cell under a viewport point: its row and column (and rectangle,
    // clipped to the viewport's right edge), or -1.
    int CellAt(const QPoint& point, int* column, QRect* rect = nullptr) const;
    // The tip for a tool id; false when none is shown.
    bool TipText(int toolId, QString* text) const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    std::vector<SColoredRow> rows_;
    bool toolTips_ = false;
    int noTipColumn_ = -1;
    int substColumn_ = -1;
    int substShown_ = -1;
};
