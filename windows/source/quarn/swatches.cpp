#include "quarn/swatches.h"

std::string swatchRowText(const IPColour*)
{
    return {};
}
QColor swatchRowColour(const IPColour*, IPPage*)
{
    return QColor(255, 255, 255);
}
void setSwatchRow(CExListCtrl*, const IPColourEntry*, int, int, IPPage*) {}
int fillSwatchList(CExListCtrl*, const IPColourEntry*, int, bool, IPPage*)
{
    return 0;
}
void setupSwatchList(CExListCtrl*) {}
int highlightSwatchRow(CExListCtrl*, int, int*)
{
    return -1;
}
ColourSpec swatchColourSpec(const IPColour*, IPPage*)
{
    return ColourSpec(ColourGrey, ColourNone);
}

CSwatches::CSwatches(QWidget* parent) : QDialog(parent) {}
CSwatches::~CSwatches() = default;
void CSwatches::SetColours(const ColourSpec& fill, const ColourSpec& line, int)
{
    m_fill = fill;
    m_line = line;
    m_current = &m_fill;
    m_ready = false;
}
void CSwatches::LoadCatalogue() {}
void CSwatches::SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page)
{
    m_catalogue = catalogue;
    m_count = count;
    m_page = page;
}
void CSwatches::LoadColours() {}
void CSwatches::ShowAll() {}
void CSwatches::OnInitDialog() {}
void CSwatches::Refill() {}
void CSwatches::ChooseRow(int) {}
void CSwatches::PreviewClicked(const QPoint&) {}
void CSwatches::accept()
{
    QDialog::accept();
}
void CSwatches::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
void CSwatches::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}
void CSwatches::done(int result)
{
    QDialog::done(result);
}
