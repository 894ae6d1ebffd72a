/*
 * Keeps the check boxes of a list's rows and one box drawn in the first column header in step, in
 * both directions. A row's change arrives through itemChanged and makes updateHeader recount the
 * rows, while a click on the first header section pushes the flipped state into every row.
 * settingAll_ stops the first path while the second runs. Initialize creates the header and joins
 * the signals, so before it rows can be added but the header counts as unchecked.
 */
#include "quarn/checklistctrl.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace {

QRect checkHeadIndicatorRect(const QHeaderView* head, const QRect& section)
{
    QStyleOptionButton box;
    // Only the indicator's size comes from the style; its place is worked out here. A 13 pixel box
    // in a 24 pixel section at top 0 lands at y = (24 - 13) / 2 = 5.
    const QRect r = head->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, head);
    const int x = section.left() + 3;
    const int y = section.top() + (section.height() - r.height()) / 2;
    return QRect(x, y, r.width(), r.height());
}

} // namespace

CCheckHeadCtrl::CCheckHeadCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

void CCheckHeadCtrl::SetChecked(bool checked)
{
    if (checked_ == checked)
        return;
    checked_ = checked;
    viewport()->update();
}

void CCheckHeadCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (logicalIndex != 0)
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The section as usual with its text moved right of the box.
    const QRect box = checkHeadIndicatorRect(this, rect);
    painter->save();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = 0;
    opt.text = model() ? model()->headerData(0, orientation()).toString() : QString();
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    QStyleOptionHeader label = opt;
    // The label starts box width + 6 in, 19 for a 13 pixel box: 3 before the box, 3 after it.
    label.rect = rect.adjusted(box.width() + 6, 0, 0, 0);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    QStyleOptionButton check;
    check.rect = box;
    check.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, this);
    painter->restore();
}

QSize CCheckHeadCtrl::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (logicalIndex == 0)
        size.rwidth() += checkHeadIndicatorRect(this, QRect()).width() + 6;
    return size;
}

CCheckListCtrl::CCheckListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
}

int CCheckListCtrl::Initialize()
{
    // A second run would replace the header and connect itemChanged twice.
    if (initialized_)
        return 1;
    head_ = new CCheckHeadCtrl(this);
    setHeader(head_);
    connect(head_, &QHeaderView::sectionClicked, this, &CCheckListCtrl::onHeaderClicked);
    connect(this, &QTreeWidget::itemChanged, this, &CCheckListCtrl::onItemChanged);
    initialized_ = true;
    updateHeader();
    return 1;
}

QTreeWidgetItem* CCheckListCtrl::AddItem(const QStringList& texts, bool checked)
{
    auto* item = new QTreeWidgetItem(texts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Set before the row joins the tree, so itemChanged does not fire for it and the header needs
    // its own update below.
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    addTopLevelItem(item);
    if (initialized_)
        updateHeader();
    return item;
}

void CCheckListCtrl::SetItemChecked(int item, bool checked)
{
    if (QTreeWidgetItem* it = topLevelItem(item))
        it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CCheckListCtrl::IsItemChecked(int item) const
{
    const QTreeWidgetItem* it = topLevelItem(item);
    // A partly checked row counts as checked, as in updateHeader.
    return it && it->checkState(0) != Qt::Unchecked;
}

bool CCheckListCtrl::IsHeaderChecked() const
{
    return head_ && head_->IsChecked();
}

void CCheckListCtrl::updateHeader()
{
    bool all = true;
    for (int i = 0; i < topLevelItemCount() && all; ++i)
        all = topLevelItem(i)->checkState(0) != Qt::Unchecked;
    head_->SetChecked(all);
}

void CCheckListCtrl::onItemChanged(QTreeWidgetItem*, int)
{
    if (initialized_ && !settingAll_)
        updateHeader();
}

void CCheckListCtrl::onHeaderClicked(int section)
{
    if (section != 0)
        return;
    const bool check = !head_->IsChecked();
    head_->SetChecked(check);
    // Without the flag, checking the first of three unchecked rows would recount at once and flip
    // the header back to unchecked.
    settingAll_ = true;
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
    settingAll_ = false;
}
