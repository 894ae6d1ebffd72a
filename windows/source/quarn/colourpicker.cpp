#include "quarn/colourpicker.h"

std::string colourPickerNumber(double)
{
    return {};
}
int colourPickerLinkedPosition(int, int, int)
{
    return 0;
}
void showHelpTopic(const char*) {}

CColourPicker::CColourPicker(CTembraSoloView* view, QWidget* parent, ColourSpec* line, ColourSpec* fill,
    bool swatchMode, bool startWithLine, bool, bool swatchesEnabled, int templateId)
    : QDialog(parent), m_view(view), m_parent(parent), m_templateId(templateId),
      m_swatchMode(swatchMode), m_swatchesEnabled(swatchesEnabled), m_fill(fill), m_line(line),
      m_current(startWithLine ? line : fill), m_savedFill(*fill), m_savedLine(*line)
{
}
CColourPicker::~CColourPicker() = default;
void CColourPicker::OnInitDialog() {}
void CColourPicker::ShowAll() {}
void CColourPicker::ApplyTab() {}
void CColourPicker::ShowColour() {}
void CColourPicker::SetColourFromSliders(const int[4]) {}
void CColourPicker::RefreshSliders() {}
void CColourPicker::Accept() {}
void CColourPicker::OnSliderMoved(int, bool) {}
void CColourPicker::OnSliderReleased() {}
void CColourPicker::OnEditChanged(int) {}
void CColourPicker::OnPreviewClicked(const QPoint&) {}
void CColourPicker::OnNoColour() {}
void CColourPicker::OnWhite() {}
void CColourPicker::OnBlack() {}
void CColourPicker::OnReset() {}
void CColourPicker::OnHelp() {}
void CColourPicker::OnRestrictToText(bool) {}
void CColourPicker::OnSwatchChosen(int) {}
void CColourPicker::OnSwatchDoubleClicked(int) {}
void CColourPicker::SetCatalogue(const IPColourEntry* catalogue, int count, IPPage* page)
{
    m_catalogue = catalogue;
    m_count = count;
    m_page = page;
    m_catalogueGiven = true;
}
void CColourPicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
void CColourPicker::accept()
{
    Accept();
}

CColourPickerLineWidth::CColourPickerLineWidth(
    CTembraSoloView* view, ColourSpec* line, ColourSpec* fill, bool swatchMode, bool fromSelection)
    : CColourPicker(view, nullptr, line, fill, swatchMode, false, fromSelection, true, TemplateLineWidth)
{
}
void CColourPickerLineWidth::OnInitDialog() {}
void CColourPickerLineWidth::OnLineWidthChanged() {}
void CColourPickerLineWidth::OnChangeAll() {}
