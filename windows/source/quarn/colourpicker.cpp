/*
 * Runs a dialog that edits a fill and a line colour in place through the caller's pointers,
 * m_current being the one under edit. The chosen tab sets the colour model: ApplyTab lays out its
 * rows and ShowColour copies the value into them, while moved sliders and typed numbers go back
 * through SetColourFromSliders. The swatches tab replaces the rows with a list. Changes the code
 * makes to its own controls are wrapped in m_updating or m_filling, so that their signals are not
 * taken for the user's. A derived dialog adds the line width.
 */
#include "quarn/colourpicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/taskprompts.h"
#include "global/core/diag.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipcolourarray.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "quarn/colourcontrols.h"
#include "quarn/exlistctrl.h"
#include "quarn/numspinctrl.h"
#include "quarn/oddbuttons.h"
#include "quarn/swatches.h"
#include "solo/frameservices.h"
#include "solo/guiutils.h"
#include "utils/strres.h"
#include "utils/winutils.h"

namespace {

// Both the window placement and the "Swatches Open" setting are kept under this section.
constexpr const char* kPickerSection = "ColourPickerDialog";

// The ids of the four rows' controls.
constexpr const char* kPickerSliderIds[4] = {"1430", "1432", "1434", "1436"};
constexpr const char* kPickerEditIds[4] = {"1302", "1344", "1438", "1439"};
constexpr const char* kPickerLabelIds[4] = {"1440", "1441", "1442", "1443"};
constexpr const char* kPickerUnitIds[4] = {"1581", "1586", "1588", "1591"};
// The order is fixed: ShowAll uses a model as a tab index and ApplyTab uses a tab index as a
// model, so the first four titles must follow the model constants, with the swatches last.
constexpr const char* kPickerTabTitles[5] = {"Greyscale", "HSB", "RGB", "CMYK", "Swatches"};

struct PickerTabRow {
    const char* label; // null: string 303
    const char* unit;
    int maximum;
};
// Only the first `rows` entries are shown; the rest fill up the array. A maximum becomes the top
// of the slider's range, which starts at 0.
struct PickerTab {
    int rows;
    PickerTabRow row[4];
};
// These are UTF-8 bytes, so ApplyTab has to read the units with fromUtf8.
const char* const kPickerDegree = "\xC2\xB0";
const PickerTab kPickerTabs[4] = {
    {1, {{nullptr, "%", 100}, {"", "", 0}, {"", "", 0}, {"", "", 0}}},
    {3, {{"H", kPickerDegree, 360}, {"S", "%", 100}, {"B", "%", 100}, {"", "", 0}}},
    {3, {{"R", "", 255}, {"G", "", 255}, {"B", "", 255}, {"", "", 0}}},
    {4, {{"C", "%", 100}, {"M", "%", 100}, {"Y", "%", 100}, {"K", "%", 100}}},
};

// There is no tab for Lab, so such a value is edited as RGB. The result serves as a tab index too.
int pickerModelOf(const ColourSpec& value)
{
    return value.GetModel() == ColourLab ? ColourRGB : value.GetModel();
}

// Limits to 0 to 255 before the conversion, so a value out of range stays at the nearest end
// instead of wrapping round.
int pickerChannel(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::fmax(0.0f, std::fmin(255.0f, value)));
}

// The value as RGB, each channel truncated after adding `add`.
QColor pickerRgb(const ColourSpec& value, float add)
{
    int state = 0;
    float r = 0, g = 0, b = 0;
    value.GetAs(ColourRGB, &state, &r, &g, &b);
    if (state != ColourSet)
        return QColor(0, 0, 0);
    return QColor(pickerChannel(r + add), pickerChannel(g + add), pickerChannel(b + add));
}

int pickerBox(QWidget* parent, const std::string& text)
{
    return msgBoxShow(parent, text, getProductName(), MB_ICONEXCLAMATION | MB_OK);
}

} // namespace

// Writes one decimal and drops it when it is zero: 12.5 stays "12.5" and 12.04 becomes "12". A
// small negative such as -0.04 prints as "-0.0" and is cut to "-0", so that check has to come
// after the cut.
std::string colourPickerNumber(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    const size_t at = text.find(".0");
    if (at != std::string::npos && at + 2 == text.size())
        text.erase(at);
    if (text == "-0")
        text = "0";
    return text;
}

// Scales a linked slider by the same ratio as the one being dragged: a start of 40 with the anchor
// going from 50 to 75 gives 40 / (50 / 75) + 0.5, which is cut to 60. An anchor of 0 has no ratio,
// so the distance moved is added instead. A position of 0 makes the inner quotient infinite and
// the result 0.
int colourPickerLinkedPosition(int start, int anchor, int position)
{
    if (anchor == 0)
        return start + position;
    const float value
        = static_cast<float>(start) / (static_cast<float>(anchor) / static_cast<float>(position)) + 0.5f;
    if (!std::isfinite(value) || value <= 0)
        return 0;
    // The cap keeps the conversion to an integer defined. The slider's own range limits the result
    // further.
    return static_cast<int>(static_cast<unsigned>(std::fmin(value, 1e6f)));
}

void showHelpTopic(const char* topic)
{
    msgBoxShow(getMainWindowHandle(),
        std::string("Help on \"") + (topic ? topic : "") + "\" cannot be shown: help is not installed.",
        getProductName(), MB_ICONINFORMATION | MB_OK);
}

CColourPicker::CColourPicker(CTembraSoloView* view, QWidget* parent, ColourSpec* line, ColourSpec* fill,
    bool swatchMode, bool startWithLine, bool fromSelection, bool swatchesEnabled, int templateId)
    : QDialog(parent)
    , m_view(view)
    , m_parent(parent)
    , m_templateId(templateId)
    , m_swatchMode(swatchMode)
    , m_swatchesEnabled(swatchesEnabled)
    , m_fill(fill)
    , m_line(line)
{
    // Reading the selection overwrites *fill and *line, so it has to come before the copies kept
    // for Reset; Reset then returns to the selection's colours. Both pointers must be valid, as
    // they are read straight away.
    if (fromSelection) {
        char fillName[64] = "";
        char lineName[64] = "";
        int extra = 0;
        if (getSelectionColourSpecs(view, fill, line, &m_lineWidth, fillName, sizeof fillName, lineName,
                sizeof lineName, &extra)) {
            m_fillSpaceName = fillName;
            m_lineSpaceName = lineName;
        }
    }
    m_savedFill = *fill;
    m_savedLine = *line;
    m_current = startWithLine ? line : fill;

    setWindowTitle("Colour Picker");
    m_tabs = new CTabCtrlEx(this);
    m_tabs->setObjectName("4685");
    // The hidden combo box holds the titles from which OnInitDialog makes the tabs. It is filled
    // before its signal is connected, so adding items does not run ApplyTab.
    m_titles = new QComboBox(this);
    m_titles->setObjectName("1142");
    for (const char* title : kPickerTabTitles)
        m_titles->addItem(title);
    m_titles->hide();

    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; i++) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setObjectName(kPickerLabelIds[i]);
        m_sliders[i] = new CColourSliderCtrl(this);
        m_sliders[i]->setObjectName(kPickerSliderIds[i]);
        m_sliders[i]->setOrientation(Qt::Horizontal);
        m_sliders[i]->setMinimumWidth(160);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(kPickerEditIds[i]);
        m_edits[i]->setFixedWidth(48);
        m_units[i] = new QLabel(this);
        m_units[i]->setObjectName(kPickerUnitIds[i]);
        grid->addWidget(m_labels[i], i, 0);
        grid->addWidget(m_sliders[i], i, 1);
        grid->addWidget(m_edits[i], i, 2);
        grid->addWidget(m_units[i], i, 3);
        // valueChanged also fires when the code moves a slider, hence the m_updating test. Shift
        // is read at that moment, so pressing or releasing it during a drag takes effect with the
        // next step.
        connect(m_sliders[i], &QSlider::valueChanged, this, [this, i](int) {
            if (!m_updating)
                OnSliderMoved(i, QApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
        connect(m_sliders[i], &QSlider::sliderReleased, this, [this]() { OnSliderReleased(); });
        connect(m_edits[i], &QLineEdit::textEdited, this, [this, i](const QString&) { OnEditChanged(i); });
    }

    m_list = new CExListCtrl(this);
    m_list->setObjectName("1203");
    m_list->hide();
    m_restrict = new QCheckBox("Restrict to text colours", this);
    m_restrict->setObjectName("1654");
    m_restrict->hide();
    grid->addWidget(m_list, 4, 0, 1, 4);
    grid->addWidget(m_restrict, 5, 0, 1, 4);

    m_preview = new CFillOrLine(this);
    m_preview->setObjectName("1110");
    m_preview->setFixedSize(56, 56);
    m_noColour = new CFillOrLine(this);
    m_noColour->setObjectName("1457");
    m_noColour->setToolTip("No Colour");
    m_white = new CFillOrLine(this);
    m_white->setObjectName("1271");
    m_white->setToolTip("White");
    m_black = new CFillOrLine(this);
    m_black->setObjectName("1249");
    m_black->setToolTip("Black");
    // Single swatches draw their line side, which is why ShowAll gives these three their colours
    // with SetLine.
    for (CFillOrLine* button : {m_noColour, m_white, m_black}) {
        button->SetSingle(true);
        button->setFixedSize(18, 18);
    }
    m_reset = new QPushButton("Reset", this);
    m_reset->setObjectName("4687");
    makeDialogButtons(this, &m_ok, &m_cancel, &m_help);

    auto* side = new QVBoxLayout;
    side->addWidget(m_preview);
    auto* small = new QHBoxLayout;
    small->addWidget(m_noColour);
    small->addWidget(m_white);
    small->addWidget(m_black);
    side->addLayout(small);
    side->addWidget(m_reset);
    side->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(grid, 1);
    body->addLayout(side);
    m_extras = new QHBoxLayout;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(body);
    layout->addLayout(m_extras);
    layout->addLayout(buttons);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        if (!m_updating)
            ApplyTab();
    });
    connect(m_titles, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < m_tabs->count())
            m_tabs->setCurrentIndex(index);
        if (!m_updating)
            ApplyTab();
    });
    // clicked carries no position, so the cursor's is used to tell which part of the preview was
    // meant.
    connect(m_preview, &QAbstractButton::clicked, this, [this]() { OnPreviewClicked(QCursor::pos()); });
    connect(m_noColour, &QAbstractButton::clicked, this, &CColourPicker::OnNoColour);
    connect(m_white, &QAbstractButton::clicked, this, &CColourPicker::OnWhite);
    connect(m_black, &QAbstractButton::clicked, this, &CColourPicker::OnBlack);
    connect(m_reset, &QPushButton::clicked, this, &CColourPicker::OnReset);
    connect(m_ok, &QPushButton::clicked, this, [this]() { Accept(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, &CColourPicker::OnHelp);
    connect(m_restrict, &QCheckBox::toggled, this, &CColourPicker::OnRestrictToText);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this]() {
        const auto items = m_list->selectedItems();
        if (!items.isEmpty())
            OnSwatchChosen(m_list->indexOfTopLevelItem(items.first()));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item, int) { OnSwatchDoubleClicked(m_list->indexOfTopLevelItem(item)); });
}

// Only a dialog without a parent remembers its place, and only once it has been initialised;
// otherwise the placement of a window never shown would replace the stored one.
CColourPicker::~CColourPicker()
{
    if (!m_parent && m_initialised)
        saveWindowPlacement(kPickerSection, this);
}

// Runs at the first show and does nothing on later ones. The tabs are made here, not in the
// constructor, and ShowAll comes last because it selects one of them.
void CColourPicker::OnInitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    for (CColourSliderCtrl* slider : m_sliders)
        slider->hide();
    ensureProductName();
    if (!m_parent)
        restoreDialogPlacement(kPickerSection, this);
    // Adding the first tab makes it current and emits currentChanged. The flag keeps ApplyTab from
    // running before ShowAll has chosen the tab and given the sliders their context.
    m_updating = true;
    if (m_swatchesEnabled)
        m_swatchesOpen = profileGetInt(kPickerSection, "Swatches Open", 0) != 0;
    const int tabs = m_swatchesEnabled ? 5 : 4;
    for (int i = 0; i < tabs; i++)
        m_tabs->addTab(m_titles->itemText(i));
    m_updating = false;
    if (m_swatchesEnabled)
        setupSwatchList(m_list);
    ShowAll();
}

// Brings the whole dialog into line with the two values; used at the start and after Reset. The
// tab is selected with the signal ignored and ApplyTab is then called directly, so it runs even
// when the index has not changed.
void CColourPicker::ShowAll()
{
    m_tabModel = pickerModelOf(*m_current);
    const int tab = m_swatchesEnabled && (m_swatchMode || m_swatchesOpen) ? TabSwatches : m_tabModel;
    m_updating = true;
    m_tabs->setCurrentIndex(tab);
    m_updating = false;
    m_preview->SetLine(m_line->GetState(), pickerRgb(*m_line, 0.5f));
    m_preview->SetFill(m_fill->GetState(), pickerRgb(*m_fill, 0.5f));
    m_preview->SetLineCurrent(m_current == m_line);
    m_noColour->SetLine(ColourNone, QColor(0, 0, 0));
    m_white->SetLine(ColourSet, QColor(255, 255, 255));
    m_black->SetLine(ColourSet, QColor(0, 0, 0));
    for (int i = 0; i < 4; i++)
        m_sliders[i]->SetContext(&m_tabModel, i, &m_current);
    ApplyTab();
}

// Switches the dialog to the current tab. The sliders hold a pointer to m_tabModel, so setting it
// here also changes the model their gradients are drawn in.
void CColourPicker::ApplyTab()
{
    const int tab = m_tabs->currentIndex();
    if (tab == TabSwatches && m_swatchesEnabled) {
        m_tabModel = ColourRGB;
        m_swatchMode = true;
        for (int i = 0; i < 4; i++) {
            m_labels[i]->hide();
            m_sliders[i]->hide();
            m_edits[i]->hide();
            m_units[i]->hide();
        }
        m_list->show();
        m_restrict->show();
        // The list is filled at the first visit only. A catalogue passed to SetCatalogue is used
        // as it is; otherwise the active document supplies one.
        if (!m_listFilled) {
            if (!m_catalogueGiven) {
                IPDoc* doc = getDocumentPdf(getActiveDocument());
                m_count = 0;
                // Clearing the error first ensures that one found after the call below came from
                // that call.
                if (doc)
                    olkClearError();
                m_catalogue = doc ? ipDocGetColourArray(doc, &m_count) : nullptr;
                if (!m_catalogue) {
                    // A damaged page: an empty list, the library's error in the status text.
                    m_count = 0;
                    const int error = doc ? olkGetError() : 0;
                    if (error) {
                        const char* text = olkErrorCodeText(error);
                        setStatusText(text ? text : "");
                    }
                }
                m_page = m_view && colourSpecViewHooks().getCurrentPage
                    ? colourSpecViewHooks().getCurrentPage(m_view)
                    : nullptr;
            }
            // Filling the list may change its selection; the flag stops OnSwatchChosen from taking
            // that as a choice and overwriting the colour.
            m_filling = true;
            fillSwatchList(m_list, m_catalogue, m_count, m_restrictToText, m_page);
            m_filling = false;
            m_list->AutoSizeColumns();
            m_listFilled = true;
        }
        // The remembered setting counts once. From here on m_swatchMode tells ShowAll which kind
        // of tab to return to.
        m_swatchesOpen = false;
        return;
    }
    if (tab < 0 || tab > TabCMYK)
        return;
    m_tabModel = tab;
    m_swatchMode = false;
    m_list->hide();
    m_restrict->hide();
    const PickerTab& t = kPickerTabs[tab];
    // Narrowing a range can force a slider's value down and emit valueChanged. Going from HSB to
    // CMYK, a hue of 300 is cut to 100, and without the flag that would be written into the
    // colour. ShowColour then sets the real values.
    m_updating = true;
    for (int i = 0; i < 4; i++) {
        const bool shown = i < t.rows;
        m_labels[i]->setVisible(shown);
        m_sliders[i]->setVisible(shown);
        m_edits[i]->setVisible(shown);
        m_units[i]->setVisible(shown);
        if (!shown)
            continue;
        m_labels[i]->setText(
            QString::fromStdString(t.row[i].label ? t.row[i].label : loadStringResource(303)));
        m_units[i]->setText(QString::fromUtf8(t.row[i].unit));
        m_sliders[i]->setRange(0, t.row[i].maximum);
    }
    m_updating = false;
    ShowColour();
    RefreshSliders();
}

// Converts the value to the tab's model and shows it, with whole numbers on the sliders and one
// decimal in the edits: 33.3 puts the slider at 33 and the text at "33.3". A colour that is not
// set leaves the edits empty and the sliders at 0.
void CColourPicker::ShowColour()
{
    int state = 0;
    float c[4] = {0, 0, 0, 0};
    m_current->GetAs(m_tabModel, &state, &c[0], &c[1], &c[2], &c[3]);
    if (state != ColourSet)
        c[0] = c[1] = c[2] = c[3] = 0;
    m_updating = true;
    for (int i = 0; i < 4; i++) {
        // The limits keep the conversion to int below defined for very large components.
        const float v = std::isfinite(c[i]) ? std::fmax(-1e6f, std::fmin(1e6f, c[i])) : 0.0f;
        m_sliders[i]->setValue(static_cast<int>(v + 0.5f));
        m_edits[i]->setText(state == ColourSet ? QString::fromStdString(colourPickerNumber(v)) : QString());
    }
    m_updating = false;
    if (state == ColourSet) {
        // The value is stored back in the tab's model, so merely visiting a tab changes the model
        // of the colour being edited.
        m_current->Set(m_tabModel, ColourSet, c[0], c[1], c[2], c[3]);
        m_preview->SetCurrent(state, pickerRgb(*m_current, 0.0f));
    } else {
        m_preview->SetCurrent(state, QColor(0, 0, 0));
    }
}

// Builds the colour from whole slider positions, so moving one slider also drops the fractions of
// the others: an untouched 33.3 becomes 33. The edited side no longer comes from a swatch, and its
// mark is cleared.
void CColourPicker::SetColourFromSliders(const int positions[4])
{
    m_current->Set(m_tabModel, ColourSet, static_cast<float>(positions[0]), static_cast<float>(positions[1]),
        static_cast<float>(positions[2]), static_cast<float>(positions[3]));
    m_preview->SetCurrent(ColourSet, pickerRgb(*m_current, 0.5f));
    if (m_current == m_fill)
        m_fillFromSwatch = false;
    else
        m_lineFromSwatch = false;
}

// Each gradient is drawn with the other components held, so a change to one slider alters the
// channels of the rest, even where their own values stay put.
void CColourPicker::RefreshSliders()
{
    m_updating = true;
    for (CColourSliderCtrl* slider : m_sliders) {
        slider->setRange(slider->minimum(), slider->maximum());
        slider->update();
    }
    m_updating = false;
}

void CColourPicker::Accept()
{
    // Refusing two None colours leaves the dialog open for another choice.
    if (m_line->GetState() == ColourNone && m_fill->GetState() == ColourNone) {
        pickerBox(this, loadStringResource(2368));
        return;
    }
    if (m_swatchesEnabled)
        profileWriteInt(kPickerSection, "Swatches Open", m_list->isHidden() ? 0 : 1);
    // The call must name QDialog: this class's own accept() calls Accept, and an unqualified call
    // would never end.
    QDialog::accept();
}

// Without Shift, one component changes. With Shift, the first move only records all positions and
// later ones scale every row from that record, not from the previous step, so rounding does not
// build up over a long drag.
void CColourPicker::OnSliderMoved(int index, bool shift)
{
    if (index < 0 || index > 3)
        return;
    int p[4];
    for (int i = 0; i < 4; i++)
        p[i] = m_sliders[i]->value();
    if (shift) {
        if (m_linkedSlider != index) {
            m_linkedSlider = index;
            m_anchor = p[index];
            std::copy(p, p + 4, m_startPositions);
        } else {
            m_updating = true;
            for (int i = 0; i < 4; i++) {
                m_sliders[i]->setValue(colourPickerLinkedPosition(m_startPositions[i], m_anchor, p[index]));
                // The position is read back because the slider may have limited it to its range,
                // and the colour should match what is shown.
                p[i] = m_sliders[i]->value();
            }
            m_updating = false;
        }
    } else {
        m_linkedSlider = -1;
    }
    m_updating = true;
    for (int i = 0; i < 4; i++)
        m_edits[i]->setText(QString::number(p[i]));
    m_updating = false;
    SetColourFromSliders(p);
    RefreshSliders();
}

// -1 matches no row, so the next move with Shift records new starting positions.
void CColourPicker::OnSliderReleased()
{
    m_linkedSlider = -1;
}

// Handles each keystroke. Text is read up to the first character that is not part of a number, so
// an empty field or plain letters count as 0.
void CColourPicker::OnEditChanged(int index)
{
    if (m_updating || index < 0 || index > 3)
        return;
    const QByteArray text = m_edits[index]->text().toLocal8Bit();
    const double number = text.isEmpty() ? 0.0 : std::atof(text.constData());
    CColourSliderCtrl* slider = m_sliders[index];
    // Written as a negated test so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(number >= slider->minimum() && number <= slider->maximum())) {
        char message[256];
        // The string resource is used as the format, so it must take exactly two ints, the minimum
        // and the maximum.
        std::snprintf(
            message, sizeof message, loadStringResource(2431).c_str(), slider->minimum(), slider->maximum());
        pickerBox(this, message);
        m_updating = true;
        m_edits[index]->setText(QString::number(slider->value()));
        m_updating = false;
        return;
    }
    // The slider holds whole numbers only. Typing 33.4 while it stands at 33 rounds to the same
    // position and leaves the colour alone.
    const int position = static_cast<int>(number + 0.5);
    if (position == slider->value())
        return;
    m_updating = true;
    slider->setValue(position);
    m_updating = false;
    int p[4];
    for (int i = 0; i < 4; i++)
        p[i] = m_sliders[i]->value();
    SetColourFromSliders(p);
    RefreshSliders();
}

void CColourPicker::OnPreviewClicked(const QPoint& screenPoint)
{
    if (m_preview->HitSwap(screenPoint)) {
        // The values change places while the pointers stay, so the callers' fill and line objects
        // are exchanged and the preview follows suit.
        std::swap(*m_fill, *m_line);
        m_preview->Swap();
    } else if (m_preview->HitOther(screenPoint)) {
        m_preview->SetLineCurrent(!m_preview->lineCurrent());
    } else {
        return;
    }
    m_current = m_preview->lineCurrent() ? m_line : m_fill;
    if (m_swatchMode)
        return;
    // The two sides may be in different models. The tab then follows the newly current colour, and
    // ApplyTab does the showing and refreshing; otherwise the rows are only refilled.
    const int model = pickerModelOf(*m_current);
    if (model != m_tabModel) {
        m_updating = true;
        m_tabs->setCurrentIndex(model);
        m_updating = false;
        ApplyTab();
        return;
    }
    ShowColour();
    RefreshSliders();
}

void CColourPicker::OnNoColour()
{
    m_current->Set(ColourGrey, ColourNone, 0);
    ShowColour();
    m_noColour->setFocus();
}

// Grey counts from white at 0 to black at 100, the opposite way to RGB. ShowColour then converts
// the result to the tab's model.
void CColourPicker::OnWhite()
{
    m_current->Set(ColourGrey, ColourSet, 0);
    ShowColour();
    m_white->setFocus();
}

void CColourPicker::OnBlack()
{
    m_current->Set(ColourGrey, ColourSet, 100);
    ShowColour();
    m_black->setFocus();
}

// Copies the saved colours back into the objects the pointers refer to, so m_current and the
// sliders' context stay valid. The side being edited does not change.
void CColourPicker::OnReset()
{
    *m_fill = m_savedFill;
    *m_line = m_savedLine;
    ShowAll();
}

void CColourPicker::OnHelp()
{
    showHelpTopic("ChangingColour");
}

// Before the list's first filling only the choice is stored, and ApplyTab uses it later.
// Afterwards the highlighted cell goes back to white and the highlight is forgotten before
// refilling, because row numbers may then stand for other swatches.
void CColourPicker::OnRestrictToText(bool on)
{
    m_restrictToText = on;
    if (!m_listFilled)
        return;
    m_filling = true;
    if (m_highlighted >= 0)
        m_list->SetCellColour(m_highlighted, 1, 0xFFFFFF);
    m_highlighted = -1;
    fillSwatchList(m_list, m_catalogue, m_count, m_restrictToText, m_page);
    m_filling = false;
}

void CColourPicker::OnSwatchChosen(int row)
{
    if (m_filling)
        return;
    // A restricted list need not have the same rows as the catalogue, so the row is turned into a
    // catalogue index, which is checked before it is used.
    const int index = highlightSwatchRow(m_list, row, &m_highlighted);
    if (index < 0 || index >= m_count || !m_catalogue)
        return;
    const IPColour* colour = m_catalogue[index].colour;
    *m_current = swatchColourSpec(colour, m_page);
    m_preview->SetCurrent(m_current->GetState(), pickerRgb(*m_current, 0.0f));
    // A swatch that gives no set colour still replaces the value, but is not recorded as its
    // source.
    if (m_current->GetState() != ColourSet)
        return;
    if (m_current == m_fill) {
        m_fillFromSwatch = true;
        m_fillSwatch = index;
    } else {
        m_lineFromSwatch = true;
        m_lineSwatch = index;
    }
}

// The row serves only to rule out a click on no item; Accept takes the colour that the selection
// has already set.
void CColourPicker::OnSwatchDoubleClicked(int row)
{
    if (row >= 0)
        Accept();
}

// Call this before the swatches tab is first shown, since the list is filled once. The entries are
// not copied and must outlive their use here. A null catalogue still counts as given: the list is
// empty and the document is not asked.
void CColourPicker::SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page)
{
    m_catalogue = catalogue;
    m_count = catalogue ? count : 0;
    m_page = page;
    m_catalogueGiven = true;
}

void CColourPicker::showEvent(QShowEvent* event)
{
    OnInitDialog();
    QDialog::showEvent(event);
}

// Sends QDialog's own accept through the same checks as the OK button.
void CColourPicker::accept()
{
    Accept();
}

// ---------------------------------------------------------------------------

CColourPickerLineWidth::CColourPickerLineWidth(
    CTembraSoloView* view, ColourSpec* line, ColourSpec* fill, bool swatchMode, bool fromSelection)
    : CColourPicker(view, nullptr, line, fill, swatchMode, false, fromSelection, true, TemplateLineWidth)
{
    auto* swatches = new QPushButton("Swatches...", this);
    swatches->setObjectName("1266");
    swatches->hide();
    auto* width = new QLabel("Line width:", this);
    m_spin = new CNumSpinCtrl(this);
    m_spin->setObjectName("1445");
    // The edit belongs to the spin control and is looked up as its child; it may not be found, so
    // each use tests the pointer.
    m_widthEdit = m_spin->findChild<QLineEdit*>();
    if (m_widthEdit)
        m_widthEdit->setObjectName("1313");
    width->setBuddy(m_spin);
    auto* unit = new QLabel("points", this);
    unit->setObjectName("4136");
    m_spaces = new QLabel(this);
    m_spaces->setObjectName("4703");
    m_changeAllButton = new QPushButton("Change &All...", this);
    m_changeAllButton->setObjectName("4724");
    m_extras->addWidget(width);
    m_extras->addWidget(m_spin);
    m_extras->addWidget(unit);
    m_extras->addWidget(m_spaces, 1);
    m_extras->addWidget(m_changeAllButton);
    if (m_widthEdit)
        connect(m_widthEdit, &QLineEdit::textChanged, this, [this](const QString&) { OnLineWidthChanged(); });
    connect(m_changeAllButton, &QPushButton::clicked, this, &CColourPickerLineWidth::OnChangeAll);
}

// The base class sets m_initialised, so the flag must be tested before calling it. m_initialising
// covers the whole set-up because textChanged also fires for text set by code.
void CColourPickerLineWidth::OnInitDialog()
{
    if (m_initialised)
        return;
    m_initialising = true;
    CColourPicker::OnInitDialog();
    m_spin->SetRangeAndStep(0, 100, 1);
    // A width of -1 stands for none to show: the spin control starts at 0 and no text is written.
    // Otherwise the text is written after SetPos, so the field shows one decimal, such as 2.5.
    m_spin->SetPos(m_lineWidth == -1 ? 0 : m_lineWidth);
    if (m_lineWidth != -1 && m_widthEdit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", m_lineWidth);
        m_widthEdit->setText(text);
    }
    char spaces[300];
    std::snprintf(spaces, sizeof spaces, "%s / %s", m_lineSpaceName.c_str(), m_fillSpaceName.c_str());
    m_spaces->setText(QString::fromUtf8(spaces));
    m_initialising = false;
}

// Runs at every change of the text, whether typed or stepped. Only text that passes the check
// replaces m_lineWidth; after anything else, including an empty field, the earlier width is kept.
void CColourPickerLineWidth::OnLineWidthChanged()
{
    if (m_initialising || m_updating || !m_widthEdit)
        return;
    int state = 0;
    m_line->GetAs(ColourRGB, &state, nullptr);
    if (state == ColourNone)
        lineWidthPrompt(this);
    // Cutting the text at 100 characters matches the 101-byte buffer below, which leaves one byte
    // for the terminator.
    const std::u16string text = m_widthEdit->text().left(100).toStdU16String();
    if (!text.empty() && istrIsListLabel(text.c_str())) {
        char bytes[101];
        if (istrtoc(bytes, sizeof bytes, text.c_str()) >= 0) {
            m_lineWidth = static_cast<float>(std::atof(bytes));
            return;
        }
    }
    messageBoxWithError(loadStringResource(2551).c_str(), false, true);
    olkClearError();
    // Clearing the field emits textChanged again, and without the flag the empty text would bring
    // up the same message a second time.
    m_updating = true;
    m_widthEdit->clear();
    m_updating = false;
}

// Closes through Accept, so the test for two None colours and the stored swatches setting apply
// here as well.
void CColourPickerLineWidth::OnChangeAll()
{
    m_changeAll = true;
    Accept();
}
