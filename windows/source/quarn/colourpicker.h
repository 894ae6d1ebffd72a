// The colour picker: a modal dialog editing the caller's fill and line
// colours in place, in one of four models shown as tabs (Greyscale, HSB,
// RGB, CMYK) with linked sliders and edit boxes, or taken from the document's
// swatches (a fifth tab). CColourPickerLineWidth adds a line-width box.
// Controls carry their dialog ids as object names ("4685" the tabs, "1430"
// slider 1, "1302" edit 1, ...).
#pragma once
#include <QDialog>

#include <string>

#include "quarn/colourspec.h"

class CColourSliderCtrl;
class CExListCtrl;
class CFillOrLine;
class CNumSpinCtrl;
class CTabCtrlEx;
class CTembraSoloView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
struct IPColourEntry;
struct IPPage;

// "%.1f" with a trailing ".0" removed: 50 → "50", 12.5 → "12.5".
std::string colourPickerNumber(double value);
// One Shift-linked slider's new position: start × position / anchor computed
// as start / (anchor / position) in floats and rounded by adding 0.5; an
// anchor of 0 adds the position.
int colourPickerLinkedPosition(int start, int anchor, int position);
// Help for a topic; while help is not installed, a message naming the topic.
void showHelpTopic(const char* topic);

class CColourPicker : public QDialog
{
    Q_OBJECT
public:
    enum { TemplatePicker = 4048, TemplateLineWidth = 4075 };
    enum { TabGrey = 0, TabHSB = 1, TabRGB = 2, TabCMYK = 3, TabSwatches = 4 };

    CColourPicker(CTembraSoloView* view, QWidget* parent, ColourSpec* line, ColourSpec* fill, bool swatchMode,
        bool startWithLine, bool fromSelection, bool swatchesEnabled, int templateId = TemplatePicker);
    ~CColourPicker() override;

    // Start-up; runs once, on the first show (or when called).
    virtual void OnInitDialog();
    void ShowAll();
    void ApplyTab();
    void ShowColour();
    void SetColourFromSliders(const int positions[4]);
    void RefreshSliders();
    // OK: refuses two None values (message 2368); writes "Swatches Open".
    virtual void Accept();

    // A slider's position changed (index 0-3); shift as held.
    void OnSliderMoved(int index, bool shift);
    // A slider let go of the mouse: the Shift link ends.
    void OnSliderReleased();
    // Text typed into edit box index.
    void OnEditChanged(int index);
    // A click on the preview at a screen point.
    void OnPreviewClicked(const QPoint& screenPoint);
    // No Colour, White, Black.
    void OnNoColour();
    void OnWhite();
    void OnBlack();
    void OnReset();
    void OnHelp();
    void OnRestrictToText(bool on);
    // A swatch row chosen / double-clicked.
    void OnSwatchChosen(int row);
    void OnSwatchDoubleClicked(int row);

    // Uses the given catalogue for the Swatches tab instead of the active
    // document's (tests, callers holding one).
    void SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page = nullptr);

    // After a run.
    bool lineCurrent() const { return m_current == m_line; }
    ColourSpec* current() const { return m_current; }
    bool fillFromSwatch() const { return m_fillFromSwatch; }
    bool lineFromSwatch() const { return m_lineFromSwatch; }
    int fillSwatch() const { return m_fillSwatch; }
    int lineSwatch() const { return m_lineSwatch; }
    float lineWidth() const { return m_lineWidth; }
    int tabModel() const { return m_tabModel; }
    bool swatchMode() const { return m_swatchMode; }
    const std::string& fillSpaceName() const { return m_fillSpaceName; }
    const std::string& lineSpaceName() const { return m_lineSpaceName; }

    CColourSliderCtrl* slider(int i) const { return m_sliders[i]; }
    QLineEdit* edit(int i) const { return m_edits[i]; }
    QLabel* label(int i) const { return m_labels[i]; }
    QLabel* unit(int i) const { return m_units[i]; }
    CTabCtrlEx* tabs() const { return m_tabs; }
    CFillOrLine* preview() const { return m_preview; }
    CExListCtrl* swatchList() const { return m_list; }
    QCheckBox* restrictBox() const { return m_restrict; }

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

    CTembraSoloView* m_view = nullptr;
    QWidget* m_parent = nullptr;
    int m_templateId = TemplatePicker;
    CColourSliderCtrl* m_sliders[4] = {};
    QLineEdit* m_edits[4] = {};
    QLabel* m_labels[4] = {};
    QLabel* m_units[4] = {};
    CFillOrLine* m_preview = nullptr;
    CFillOrLine* m_noColour = nullptr;
    CFillOrLine* m_white = nullptr;
    CFillOrLine* m_black = nullptr;
    CTabCtrlEx* m_tabs = nullptr;
    QComboBox* m_titles = nullptr;
    CExListCtrl* m_list = nullptr;
    QCheckBox* m_restrict = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    QHBoxLayout* m_extras = nullptr; // the line-width row
    const IPColourEntry* m_catalogue = nullptr;
    int m_count = 0;
    IPPage* m_page = nullptr;
    bool m_catalogueGiven = false;
    bool m_listFilled = false;
    int m_highlighted = -1;
    bool m_restrictToText = false;
    bool m_filling = false;
    bool m_swatchMode = false;
    bool m_swatchesEnabled = true;
    bool m_swatchesOpen = false;
    ColourSpec* m_fill = nullptr;
    ColourSpec* m_line = nullptr;
    ColourSpec* m_current = nullptr;
    ColourSpec m_savedFill;
    ColourSpec m_savedLine;
    std::string m_fillSpaceName = "None";
    std::string m_lineSpaceName = "None";
    bool m_fillFromSwatch = false;
    bool m_lineFromSwatch = false;
    int m_fillSwatch = -1;
    int m_lineSwatch = -1;
    int m_tabModel = ColourGrey;
    int m_linkedSlider = -1;
    int m_anchor = 0;
    int m_startPositions[4] = {};
    float m_lineWidth = -1;
    bool m_initialised = false;
    bool m_updating = false;
};

// The picker with a line-width box (0-100, step 1), a label naming the
// selection's colour spaces ("line / fill") and "Change All".
class CColourPickerLineWidth : public CColourPicker
{
    Q_OBJECT
public:
    CColourPickerLineWidth(
        CTembraSoloView* view, ColourSpec* line, ColourSpec* fill, bool swatchMode, bool fromSelection);

    void OnInitDialog() override;
    // The width box's text changed.
    void OnLineWidthChanged();
    void OnChangeAll();
    bool changeAll() const { return m_changeAll; }
    // Sets the width a caller already knows (before the start).
    void setLineWidth(float width) { m_lineWidth = width; }
    QLineEdit* lineWidthEdit() const { return m_widthEdit; }
    CNumSpinCtrl* lineWidthSpin() const { return m_spin; }
    QLabel* spacesLabel() const { return m_spaces; }

private:
    bool m_initialising = false;
    bool m_changeAll = false;
    QLineEdit* m_widthEdit = nullptr;
    CNumSpinCtrl* m_spin = nullptr;
    QLabel* m_spaces = nullptr;
    QPushButton* m_changeAllButton = nullptr;
};
