/*
 * Constructors that give the main frame's dialogs, bars and panes their titles and, depending on
 * the kind, an object name, a least size, an orientation or a centred empty label.
 */
#include "windows/source/quarn/framepanes.h"

#include <QLabel>

FrameModelessDialog::FrameModelessDialog(int templateId, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_templateId(templateId)
{
    setWindowTitle(title);
    setModal(false);
}

CRulerBar::CRulerBar(QWidget* parent)
    : QToolBar(QStringLiteral("Ruler"), parent)
{
    setObjectName(QStringLiteral("Ruler"));
    setMinimumHeight(16);
}

CVRulerBar::CVRulerBar(QWidget* parent)
    : QToolBar(QStringLiteral("Vertical Ruler"), parent)
{
    setObjectName(QStringLiteral("VRuler"));
    setOrientation(Qt::Vertical);
    setMinimumWidth(16);
}

TextToolBar::TextToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
}

FramePlaceholderPane::FramePlaceholderPane(int id, const QString& title, QWidget* parent)
    : QDockWidget(title, parent)
    , m_id(id)
{
    // QMainWindow's saveState and restoreState match a dock by its object name, so the name is
    // built from the id and does not change with the title.
    setObjectName(QStringLiteral("Pane%1").arg(id));
    auto* empty = new QLabel(this);
    empty->setAlignment(Qt::AlignCenter);
    setWidget(empty);
}
