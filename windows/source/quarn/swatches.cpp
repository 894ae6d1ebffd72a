/*
 * Lists a document's colours as swatch cells with text and lets the user set a fill or stroke
 * colour from them. LoadCatalogue or SetCatalogue supplies the entries, and the first show runs
 * OnInitDialog, which fills the list and fixes the dialog's width. A picked row goes through
 * ChooseRow to highlightSwatchRow, which returns the catalogue index kept in the row, and that
 * colour is written through m_current, a pointer to either m_fill or m_line. m_filling and m_ready
 * hold ChooseRow off while the list or the dialog is being set up.
 */
#include "quarn/swatches.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipcolourarray.h"
#include "ipgstate.h"
#include "platform/qt/profile.h"
#include "quarn/colourcontrols.h"
#include "quarn/colourpicker.h"
#include "quarn/exlistctrl.h"
#include "solo/frameservices.h"
#include "solo/guiutils.h"
#include "solo/mainfrm.h"
#include "utils/strres.h"
#include "utils/winutils.h"

namespace {

constexpr const char* kSwatchesPlacement = "SwatchesDialog";

// Half away from zero; non-finite components count as 0 and huge ones are
// held to a printable range.
long swatchRound(float value)
{
    if (!std::isfinite(value))
        return 0;
    // The clamp comes before lround, whose result is unspecified when it does not fit a long; 1e9
    // fits even a 32-bit one. 2.5 gives 3 and -2.5 gives -3.
    const double v = std::fmax(-1e9, std::fmin(1e9, static_cast<double>(value)));
    return std::lround(v);
}

std::string swatchComponent(const IPColour* colour, int index, float scale)
{
    // A component the colour does not have reads as 0, so a short colour still gives a full row of
    // text. 0.5 at scale 255 is 127.5 and prints as 128.
    const float c
        = index < colour->count && index < IP_COLOUR_MAX_COMPONENTS ? colour->components[index] : 0.0f;
    return std::to_string(swatchRound(c * scale));
}

std::string swatchLetters(const IPColour* colour, const char* letters, float scale)
{
    // The letters set how many components are shown: RGB components 1, 0.5 and 0 give "R=255 G=128
    // B=0 ", with the trailing space.
    std::string text;
    for (int i = 0; letters[i]; i++)
        text += std::string(1, letters[i]) + "=" + swatchComponent(colour, i, scale) + " ";
    return text;
}

std::string swatchLabelled(const std::string& label, const IPColour* colour)
{
    return label + "=" + swatchComponent(colour, 0, 100.0f) + " ";
}

// ICCBased colours show as the device family with as many components.
int swatchShownFamily(const IPColour* colour)
{
    if (colour->family != IP_COLOUR_ICC)
        return colour->family;
    switch (colour->count) {
    case 1: return IP_COLOUR_DEVICE_GRAY;
    case 3: return IP_COLOUR_DEVICE_RGB;
    case 4: return IP_COLOUR_DEVICE_CMYK;
    // Other counts match no device family; swatchRowText then numbers the components instead of
    // lettering them.
    default: return IP_COLOUR_ICC;
    }
}

bool swatchIsRgb(int family)
{
    return family == IP_COLOUR_DEVICE_RGB || family == IP_COLOUR_CAL_RGB;
}

int swatchChannel(float value)
{
    // Tested first because converting a NaN to int is undefined. The conversion below truncates,
    // so 127.6 gives 127.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::fmax(0.0f, std::fmin(255.0f, value)));
}

COLORREF swatchColorRef(const QColor& colour)
{
    // Red goes in the lowest byte: 255, 128, 0 becomes 0x0080FF.
    return static_cast<COLORREF>(colour.red()) | (static_cast<COLORREF>(colour.green()) << 8)
        | (static_cast<COLORREF>(colour.blue()) << 16);
}

constexpr COLORREF kSwatchWhite = 0xFFFFFF;
constexpr COLORREF kSwatchChosenGrey = 0x8D8D8D; // 141, 141, 141

QColor swatchPreviewColour(const ColourSpec& value)
{
    int state = 0;
    float r = 0, g = 0, b = 0;
    value.GetAs(ColourRGB, &state, &r, &g, &b);
    if (state != ColourSet)
        return QColor(0, 0, 0);
    return QColor(swatchChannel(r), swatchChannel(g), swatchChannel(b));
}

QColor swatchPreviewRounded(const ColourSpec& value)
{
    int state = 0;
    float r = 0, g = 0, b = 0;
    value.GetAs(ColourRGB, &state, &r, &g, &b);
    if (state != ColourSet)
        return QColor(0, 0, 0);
    // Adding a half before the truncation rounds, so 127.6 gives 128 where swatchPreviewColour
    // gives 127. The clamp in swatchChannel still holds 255.5 to 255.
    return QColor(swatchChannel(r + 0.5f), swatchChannel(g + 0.5f), swatchChannel(b + 0.5f));
}

} // namespace

std::string swatchRowText(const IPColour* colour)
{
    if (!colour || colour->family == IP_COLOUR_NONE)
        return loadStringResource(267);
    // Goes by the shown family, so a three-component ICC colour reads as RGB and the ICC case
    // below sees just the counts that have no device family.
    switch (swatchShownFamily(colour)) {
    case IP_COLOUR_DEVICE_GRAY: return swatchLabelled("Gray", colour);
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: return swatchLetters(colour, "RGB", 255.0f);
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: return swatchLetters(colour, "CMYK", 100.0f);
    case IP_COLOUR_CAL_GRAY: return swatchLabelled("Cal Gray", colour);
    case IP_COLOUR_LAB: return swatchLetters(colour, "LAB", 100.0f);
    case IP_COLOUR_ICC: {
        std::string text;
        for (int i = 0; i < colour->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
            text += "ICC " + std::to_string(i) + "=" + swatchComponent(colour, i, 100.0f) + " ";
        return text;
    }
    case IP_COLOUR_SEPARATION:
        // A missing colourant name leaves the brackets empty: a tint of 0.5 then reads "Sep ()
        // 50".
        return std::string("Sep (") + (colour->colourant ? colour->colourant : "") + ") "
            + swatchComponent(colour, 0, 100.0f);
    case IP_COLOUR_DEVICE_N: return swatchLabelled("Device N", colour);
    case IP_COLOUR_INDEXED: return swatchLabelled("Indexed", colour);
    case IP_COLOUR_PATTERN: return swatchLabelled("Pattern", colour);
    case IP_COLOUR_SHADING: return swatchLabelled("Shade", colour);
    default: return swatchLabelled(loadStringResource(268), colour);
    }
}

ColourSpec swatchColourSpec(const IPColour* colour, IPPage* page)
{
    if (!colour || colour->family == IP_COLOUR_NONE)
        return ColourSpec(ColourGrey, ColourNone);
    // The conversion hands over a new object; the pointer frees it once the value has been copied
    // out. No object means no colour, as for an empty entry.
    std::unique_ptr<ColourSpec> spec(newColourSpecFromPdfColour(page, colour, ColourSet));
    if (!spec)
        return ColourSpec(ColourGrey, ColourNone);
    return *spec;
}

QColor swatchRowColour(const IPColour* colour, IPPage* page)
{
    if (!colour || colour->family == IP_COLOUR_NONE)
        return QColor(255, 255, 255);
    // RGB components are used directly, without a ColourSpec: 0.5 becomes 128, and 1.2, which
    // rounds to 306, is held to 255. Other families are converted with the page.
    if (swatchIsRgb(swatchShownFamily(colour))) {
        int rgb[3];
        for (int i = 0; i < 3; i++) {
            const float c = i < colour->count ? colour->components[i] : 0.0f;
            rgb[i] = static_cast<int>(std::max(0L, std::min(255L, swatchRound(c * 255.0f))));
        }
        return QColor(rgb[0], rgb[1], rgb[2]);
    }
    std::unique_ptr<ColourSpec> spec(newColourSpecFromPdfColour(page, colour, ColourSet));
    if (!spec)
        return QColor(255, 255, 255);
    return swatchPreviewColour(*spec);
}

// index counts catalogue entries and row counts list rows; they differ once entries have been left
// out. The row is checked against the list, but the catalogue's length is not passed in, so the
// caller must keep index below it.
void setSwatchRow(CExListCtrl* list, const IPColourEntry* catalogue, int index, int row, IPPage* page)
{
    if (!list || !catalogue || index < 0 || row < 0 || row >= list->topLevelItemCount())
        return;
    const IPColour* colour = catalogue[index].colour;
    list->topLevelItem(row)->setText(1, QString::fromStdString(swatchRowText(colour)));
    list->SetCellColour(row, 0, swatchColorRef(swatchRowColour(colour, page)));
}

int fillSwatchList(
    CExListCtrl* list, const IPColourEntry* catalogue, int count, bool restrictToText, IPPage* page)
{
    if (!list)
        return 0;
    // One pass without repainting: documents can hold thousands of colours.
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    // Clearing the list can change the selection, which must not reach the list's listeners as a
    // user's choice.
    const QSignalBlocker blocker(list);
    list->clear();
    int rows = 0;
    for (int i = 0; catalogue && i < count; i++) {
        if (restrictToText && !catalogue[i].usedByText)
            continue;
        auto* item = new QTreeWidgetItem();
        // Keeps the way back from row to entry. If entries 0 and 2 of three are used by text, the
        // restricted list has rows 0 and 1 holding 0 and 2.
        item->setData(0, Qt::UserRole, i);
        // The list owns the item from here. It must be added before setSwatchRow, which rejects a
        // row the list does not yet have.
        list->addTopLevelItem(item);
        setSwatchRow(list, catalogue, i, rows, page);
        rows++;
    }
    // Puts back the earlier state rather than true, so a caller that had already switched updates
    // off keeps them off.
    list->setUpdatesEnabled(updates);
    return rows;
}

void setupSwatchList(CExListCtrl* list)
{
    if (!list)
        return;
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");
    list->setColumnWidth(0, 25);
    list->setColumnWidth(1, 100);
    list->SetStylesToRemove(CExListCtrl::kStyleHScroll);
}

int highlightSwatchRow(CExListCtrl* list, int row, int* highlighted)
{
    if (!list || row < 0 || row >= list->topLevelItemCount())
        return -1;
    // The old row is whitened before the new one is greyed, so choosing the same row twice leaves
    // it grey.
    if (highlighted && *highlighted >= 0 && *highlighted < list->topLevelItemCount())
        list->SetCellColour(*highlighted, 1, kSwatchWhite);
    list->SetCellColour(row, 1, kSwatchChosenGrey);
    {
        // The grey cell stands in for the selection, which is dropped so that clicking the same
        // row again counts as a new selection. Signals are blocked meanwhile, or the change would
        // call back into the handler that is running.
        const QSignalBlocker blocker(list);
        list->topLevelItem(row)->setSelected(false);
    }
    if (highlighted)
        *highlighted = row;
    bool ok = false;
    const int index = list->topLevelItem(row)->data(0, Qt::UserRole).toInt(&ok);
    return ok ? index : -1;
}

// ---------------------------------------------------------------------------

CSwatches::CSwatches(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Swatches");
    m_label = new QLabel("No of &Colours :", this);
    m_label->setObjectName("1345");
    m_list = new CExListCtrl(this);
    m_list->setObjectName("1203");
    m_label->setBuddy(m_list);
    m_preview = new CFillOrLine(this);
    m_preview->setObjectName("1265");
    m_preview->setToolTip("Fill or Stroke");
    m_preview->setFixedSize(48, 48);
    m_restrict = new QCheckBox("Restrict to text colours", this);
    m_restrict->setObjectName("1654");
    makeDialogButtons(this, &m_ok, &m_cancel, &m_help);

    auto* top = new QHBoxLayout;
    top->addWidget(m_label);
    top->addStretch();
    top->addWidget(m_preview);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restrict);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    setupSwatchList(m_list);
    connect(m_ok, &QPushButton::clicked, this, &CSwatches::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CSwatches::reject);
    // Help does nothing here.
    connect(m_restrict, &QCheckBox::toggled, this, [this](bool) { Refill(); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this]() {
        const auto items = m_list->selectedItems();
        if (!items.isEmpty())
            ChooseRow(m_list->indexOfTopLevelItem(items.first()));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { accept(); });
    // clicked carries no position, so the cursor's screen position is passed on to tell the swap
    // area from the rest.
    connect(m_preview, &QAbstractButton::clicked, this, [this]() { PreviewClicked(QCursor::pos()); });
}

CSwatches::~CSwatches()
{
    // Covers a dialog destroyed without going through accept or done, both of which save the
    // placement and set the flag.
    if (!m_placementSaved)
        saveWindowPlacement(kSwatchesPlacement, this);
}

void CSwatches::SetColours(const ColourSpec& fill, const ColourSpec& line, int)
{
    m_fill = fill;
    m_line = line;
    m_current = &m_fill;
    // Holds ChooseRow off until OnInitDialog sets the flag again. That body runs once, so the
    // colours are to be set before the first show.
    m_ready = false;
}

void CSwatches::LoadCatalogue()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_catalogue = nullptr;
    m_count = 0;
    IPDoc* doc = getDocumentPdf(getActiveDocument());
    if (doc) {
        // Cleared first, so that an error read after a failed call belongs to that call.
        olkClearError();
        m_catalogue = ipDocGetColourArray(doc, &m_count);
        if (!m_catalogue) {
            m_count = 0;
            // A damaged page: an empty list, the library's error in the status text.
            const int error = olkGetError();
            if (error) {
                const char* text = olkErrorCodeText(error);
                setStatusText(text ? text : "");
            }
        }
    }
    CMainFrame* frame = getMainFrame();
    CTembraSoloView* view = frame ? frame->GetActiveSoloView() : nullptr;
    m_page
        = view && colourSpecViewHooks().getCurrentPage ? colourSpecViewHooks().getCurrentPage(view) : nullptr;
    QGuiApplication::restoreOverrideCursor();
}

void CSwatches::SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page)
{
    // The entries are not copied, and ChooseRow reads them long after this, so they must stay
    // valid while the dialog uses them. A null catalogue forces the count to 0.
    m_catalogue = catalogue;
    m_count = catalogue ? count : 0;
    m_page = page;
}

void CSwatches::LoadColours()
{
    CMainFrame* frame = getMainFrame();
    CTembraSoloView* view = frame ? frame->GetActiveSoloView() : nullptr;
    if (!view)
        return;
    // view can be non-null only when frame is, so frame needs no test of its own here.
    IPGState* gstate = frame->GetDrawingGState();
    if (!m_ready)
        return;
    char fillName[64] = "";
    char lineName[64] = "";
    float width = 1.0f;
    int extra = 0;
    // The selection's colours come first; the drawing state is used just when there are none to be
    // had.
    if (getSelectionColourSpecs(
            view, &m_fill, &m_line, &width, fillName, sizeof fillName, lineName, sizeof lineName, &extra)) {
        m_fromSelection = true;
    } else if (gstate) {
        IPPage* page
            = colourSpecViewHooks().getCurrentPage ? colourSpecViewHooks().getCurrentPage(view) : nullptr;
        IPColour stroke {};
        IPColour fill {};
        ipvGStateGetStrokeColour(gstate, &stroke);
        ipvGStateGetFillColour(gstate, &fill);
        auto fromGState = [page](const IPColour* colour, ColourSpec* out) {
            const bool family = colour && colour->family != IP_COLOUR_NONE;
            std::unique_ptr<ColourSpec> spec(
                family ? newColourSpecFromPdfColour(page, colour, ColourSet) : nullptr);
            if (spec)
                *out = *spec;
            else
                out->Set(ColourGrey, ColourNone, 0);
        };
        fromGState(&stroke, &m_line);
        fromGState(&fill, &m_fill);
    }
    m_current = m_preview->lineCurrent() ? &m_line : &m_fill;
}

void CSwatches::ShowAll()
{
    m_preview->SetLine(m_line.GetState(), swatchPreviewRounded(m_line));
    m_preview->SetFill(m_fill.GetState(), swatchPreviewRounded(m_fill));
    m_preview->SetLineCurrent(m_current == &m_line);
}

void CSwatches::Refill()
{
    m_filling = true;
    // The old highlight is removed while its row still exists, then forgotten, because the refill
    // gives rows new numbers.
    if (m_highlighted >= 0)
        m_list->SetCellColour(m_highlighted, 1, kSwatchWhite);
    m_highlighted = -1;
    fillSwatchList(m_list, m_catalogue, m_count, m_restrict->isChecked(), m_page);
    m_filling = false;
}

void CSwatches::OnInitDialog()
{
    // A dialog gets a show event each time it is shown, but the set-up must not overwrite later
    // choices.
    if (m_initialised)
        return;
    m_initialised = true;
    ensureProductName();
    LoadColours();
    ShowAll();
    Refill();
    m_list->AutoSizeColumns();
    const int listWidth = m_list->columnWidth(0) + m_list->columnWidth(1) + 2 * m_list->frameWidth();
    const QMargins margins = layout()->contentsMargins();
    // Measured after the list is filled and its columns sized. Columns of 25 and 180, a frame of 1
    // and margins of 9 need 205 + 2 + 18 + 4 = 229; a size hint of 300 would win.
    m_fixedWidth = std::max(sizeHint().width(), listWidth + margins.left() + margins.right() + 4);
    setMinimumSize(m_fixedWidth, sizeHint().height());
    // Equal minimum and maximum widths leave just the height free, and they are set before the
    // placement is restored so that a saved width cannot override them.
    setMaximumWidth(m_fixedWidth);
    resize(m_fixedWidth, height() < sizeHint().height() ? sizeHint().height() : height());
    restoreDialogPlacement(kSwatchesPlacement, this);
    // Set last, so that selection changes during the set-up leave the colours alone.
    m_ready = true;
}

void CSwatches::ChooseRow(int row)
{
    if (m_filling || !m_ready)
        return;
    const int index = highlightSwatchRow(m_list, row, &m_highlighted);
    // The row is already grey by now, but without a matching entry the current colour stays as it
    // was.
    if (index < 0 || index >= m_count || !m_catalogue)
        return;
    *m_current = swatchColourSpec(m_catalogue[index].colour, m_page);
    m_preview->SetCurrent(m_current->GetState(), swatchPreviewColour(*m_current));
}

void CSwatches::PreviewClicked(const QPoint& screenPoint)
{
    if (m_preview->HitSwap(screenPoint)) {
        std::swap(m_fill, m_line);
        m_preview->Swap();
    } else {
        m_preview->SetLineCurrent(!m_preview->lineCurrent());
    }
    // m_current points at a member, not at a value, so swapping the values does not move it; it is
    // taken afresh from the preview in both cases.
    m_current = m_preview->lineCurrent() ? &m_line : &m_fill;
}

void CSwatches::accept()
{
    if (m_fill.IsSet() && m_line.IsSet() && m_fill.GetModel() != m_line.GetModel()) {
        // A grey line is the one converted, otherwise the fill is. With an RGB fill and a grey
        // line the line becomes RGB; with a grey fill and an RGB line the fill does.
        ColourSpec* moved = m_line.GetModel() == ColourGrey ? &m_line : &m_fill;
        float r = 0, g = 0, b = 0;
        moved->GetAs(ColourRGB, nullptr, &r, &g, &b);
        moved->Set(ColourRGB, ColourSet, r, g, b);
    }
    saveWindowPlacement(kSwatchesPlacement, this);
    m_placementSaved = true;
    QDialog::accept();
}

void CSwatches::showEvent(QShowEvent* event)
{
    // Runs before the base class handles the event, so size and placement are settled by the time
    // the dialog appears.
    OnInitDialog();
    QDialog::showEvent(event);
}

void CSwatches::resizeEvent(QResizeEvent* event)
{
    // The layout keeps the list's left and top, lets it take the new height
    // and keeps the buttons along the bottom edge.
    QDialog::resizeEvent(event);
}

void CSwatches::done(int result)
{
    // Cancel and closing the window arrive here by way of reject. After accept the flag is already
    // set, so the placement is not saved twice.
    if (!m_placementSaved)
        saveWindowPlacement(kSwatchesPlacement, this);
    m_placementSaved = true;
    QDialog::done(result);
}
