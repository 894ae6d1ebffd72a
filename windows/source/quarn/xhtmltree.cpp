/*
 * Shows a tree whose labels carry mark-up, with optional check boxes, links, tool tips and
 * in-place editing. Each inserted item gets a record in records_, keyed by the item pointer, and
 * GetItemData is the gate to it. Painting writes label and link extents into that record, and
 * hitTest, LabelRect and the tool tip code read them back, so mouse handling relies on the last
 * paint. Tick changes are gathered in pending_ and announced by flushPending once the counts are
 * settled. While destroying_ is set, record lookups answer null and handlers back out.
 */
#include "quarn/xhtmltree.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace {

// Gap between the check box and the label.
constexpr int kXTreeStateGap = 2;
// The plain text searched in each item.
constexpr int kXTreeMaxFind = 198;

// An ampersand counts too, because entities need the renderer as much as tags do. A text such as
// "a < b" also answers true and takes the slower path, while a text with neither character can be
// drawn directly.
bool xtreeHasMarkup(const QString& text)
{
    return text.contains(u'<') || text.contains(u'&');
}

// Digits do not count as word characters, so a whole-word search for "item" matches inside "item2"
// but not inside "items" or "item_a".
bool xtreeIsWordChar(QChar c)
{
    return c.isLetter() || c == u'_';
}

} // namespace

XHTMLTREEDATA::XHTMLTREEDATA()
{
    // The colours stay at "default" here and are resolved at each paint, so an item without its
    // own colours follows later palette or tree colour changes.
    ds.crText = kXhtmlDefault;
    ds.crAnchorText = 0x00FF0000u;
    ds.crBackground = kXhtmlDefault;
    ds.crTextBackground = kXhtmlDefault;
    ds.uFormat = kXhtmlTreeFormat;
}

// Paints every label through the mark-up renderer, with the check box image
// in front of it, and places the label editor over the label.
class CXHtmlTreeDelegate : public QStyledItemDelegate
{
public:
    explicit CXHtmlTreeDelegate(CXHtmlTree* tree)
        : QStyledItemDelegate(tree)
        , tree_(tree)
    { }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Keeps a row at least two pixels taller than the check box image, so the image is not cut
        // when the font is small.
        size.setHeight(std::max(size.height(), tree_->imageSize_ + 2));
        return size;
    }
    // Starts from the label's rectangle, grown by a pixel on each side, then stretches the right
    // edge almost to the viewport's edge so there is room to type more than the old text. A label
    // scrolled partly out of view would give a negative left edge, which is pulled back to 0.
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        QRect r = item ? tree_->LabelRect(item) : option.rect;
        r.adjust(-1, -1, 1, 1);
        r.setRight(tree_->viewport()->width() - 2);
        if (r.left() < 0)
            r.setLeft(0);
        editor->setGeometry(r);
    }

private:
    CXHtmlTree* tree_;
};

// Draws one row in stages: window colour, check box, then a separator line, a plain label or a
// marked-up label. Besides painting it stores nRightX, and for marked-up labels the link outputs
// of Draw, which the hit tests use afterwards. A row without a record is left unpainted, and that
// return comes before save so the painter's stack stays balanced.
void CXHtmlTreeDelegate::paint(
    QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeWidgetItem* item = tree_->itemFromIndex(index);
    XHTMLTREEDATA* rec = tree_->GetItemData(item);
    if (!rec)
        return;
    const QRect row = option.rect;
    p->save();
    p->fillRect(row, xhtmlColor(tree_->crWindow_));
    int x = row.left();
    if (tree_->checkBoxes_) {
        if (!rec->bSeparator) {
            const int image = tree_->GetStateImage(item);
            p->drawPixmap(
                x, row.top() + (row.height() - tree_->imageSize_) / 2, tree_->stateImages_[size_t(image)]);
        }
        // A separator gets no image but still gives up the space, so its line starts in the same
        // column as its neighbours' labels.
        x += tree_->imageSize_ + kXTreeStateGap;
    }
    const QRect label(x, row.top(), std::max(0, row.right() - x + 1), row.height());
    const bool selected = option.state & QStyle::State_Selected;

    COLORREF back = rec->ds.crBackground == kXhtmlDefault ? tree_->crWindow_ : rec->ds.crBackground;
    COLORREF text = rec->ds.crText;
    if (text == kXhtmlDefault)
        text = rec->bSeparator ? tree_->crSeparator_ : tree_->crWindowText_;
    COLORREF anchor = tree_->crAnchorText_;
    COLORREF textBack = selected ? tree_->crHighlight_ : rec->ds.crTextBackground;
    bool ignoreTags = rec->ds.bIgnoreColorTag;
    // Disabled is tested before selected, so a disabled row keeps its grey text even when
    // selected. In both cases colour tags are ignored, since a FONT colour chosen for the normal
    // background could be unreadable on the highlight.
    if (!rec->bEnabled) {
        text = anchor = tree_->crGrayText_;
        ignoreTags = true;
    } else if (selected) {
        text = anchor = tree_->crHighlightText_;
        ignoreTags = true;
    }

    if (rec->bSeparator) {
        p->fillRect(label, xhtmlColor(back));
        p->setPen(QPen(xhtmlColor(text), 1));
        const int y = label.top() + label.height() / 2;
        p->drawLine(label.left() - 2, y, label.right() - 1, y);
        rec->ds.nRightX = label.right() - 1;
        p->restore();
        return;
    }

    QString labelText = item->text(0);
    if (tree_->stripHtml_ && xtreeHasMarkup(labelText))
        labelText = CXHtmlDraw::StripMarkup(labelText);
    QFont font = tree_->ownFont_ ? tree_->logfont_ : option.font;
    // Without mark-up the style comes straight from the record's flags and a single drawText is
    // enough. With html_ off this branch is taken for tagged text too, so the tags appear as typed
    // unless stripHtml_ removed them above.
    if (!tree_->html_ || !xtreeHasMarkup(labelText)) {
        font.setWeight(rec->ds.bBold ? QFont::Bold : QFont::Normal);
        font.setItalic(rec->ds.bItalic);
        font.setUnderline(rec->ds.bUnderline);
        font.setStrikeOut(rec->ds.bStrikeThrough);
        p->setFont(font);
        p->fillRect(label, xhtmlColor(back));
        const QFontMetrics fm(font);
        const int width = fm.horizontalAdvance(labelText) + 2 * tree_->padding_;
        const QRect textRect(label.left(), label.top(), std::min(width, label.width()), label.height());
        p->fillRect(textRect, xhtmlColor(textBack == kXhtmlDefault ? back : textBack));
        p->setPen(xhtmlColor(text));
        p->drawText(textRect.adjusted(tree_->padding_, 0, 0, 0),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, labelText);
        // Stores the full text width, not the width clipped to the label. A label too long for the
        // row therefore ends beyond the viewport, which is how OnToolTipNeedText knows to offer
        // the whole text.
        rec->ds.nRightX = label.left() + width;
    } else {
        XHTMLDRAWDATA& ds = rec->ds;
        // Draw reads its colours from the record, so the resolved ones are lent to it for this
        // call and the item's own values put back after. Without that, a row painted while
        // selected would keep the highlight colours once the selection moved on.
        const COLORREF saved[4] = {ds.crText, ds.crAnchorText, ds.crBackground, ds.crTextBackground};
        const int savedIgnore = ds.bIgnoreColorTag;
        ds.crText = text;
        ds.crAnchorText = anchor;
        ds.crBackground = back;
        ds.crTextBackground = textBack;
        ds.bIgnoreColorTag = ignoreTags ? 1 : 0;
        ds.bEndEllipsis = 0;
        ds.rect = label;
        if (tree_->ownFont_) {
            ds.bUseLogfont = 1;
            ds.logfont = tree_->logfont_;
        }
        p->setFont(font);
        // The last argument asks for underlined links, so a link is underlined only while its row
        // is the hot one; mouseMoveEvent repaints the row when that changes.
        CXHtmlDraw().Draw(p, labelText, &ds, item == tree_->hotLink_);
        ds.crText = saved[0];
        ds.crAnchorText = saved[1];
        ds.crBackground = saved[2];
        ds.crTextBackground = saved[3];
        ds.bIgnoreColorTag = savedIgnore;
    }
    p->restore();
}

CXHtmlTree::CXHtmlTree(QWidget* parent)
    : QTreeWidget(parent)
{
    setItemDelegate(new CXHtmlTreeDelegate(this));
    setColumnCount(1);
    setHeaderHidden(true);
    // Move events must arrive with no button held, or hot check boxes and links would not be
    // noticed.
    setMouseTracking(true);
    // Double clicks and editing are handled by this class itself: mouseDoubleClickEvent toggles
    // the item and onEditTimer opens the editor. The view's own triggers are off so that neither
    // happens a second time.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    hotTimer_.setInterval(100);
    editTimer_.setInterval(100);
    connect(&hotTimer_, &QTimer::timeout, this, &CXHtmlTree::onHotTimer);
    connect(&editTimer_, &QTimer::timeout, this, &CXHtmlTree::onEditTimer);
    connect(this, &QTreeWidget::currentItemChanged, this, &CXHtmlTree::onCurrentChanged);
    connect(this, &QTreeWidget::itemExpanded, this,
        [this](QTreeWidgetItem* item) { setExpandedFlag(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { setExpandedFlag(item, false); });
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // Editing ended: a tree that was not scrolled before goes back left.
        if (savedHScroll_ == 0 && horizontalScrollBar()->value() != 0)
            horizontalScrollBar()->setValue(0);
    });
    resetColours();
}

CXHtmlTree::~CXHtmlTree()
{
    // Set before anything is torn down, so that a handler reached while the items go sees no
    // records instead of half-removed ones.
    destroying_ = true;
    hotTimer_.stop();
    editTimer_.stop();
    // The base class empties the model after this body; nothing of ours may
    // run then.
    QObject::disconnect(this, nullptr, this, nullptr);
    QObject::disconnect(itemDelegate(), nullptr, this, nullptr);
    clear();
    records_.clear();
}

// Empties the tree and puts the options back to their defaults; the second argument is ignored.
// Colours set through SetBkColor and SetTextColor survive, because resetColours prefers them to
// the palette. Options such as smartCheck_ must be set after this call, and smartCheck_ before
// items are inserted, as the counts it needs are kept only while it is on.
void CXHtmlTree::Initialize(bool checkBoxes, bool)
{
    destroying_ = true;
    clear();
    records_.clear();
    destroying_ = false;
    checkBoxes_ = checkBoxes;
    toolTips_ = false;
    smartCheck_ = false;
    ownFont_ = false;
    logfont_ = QFont();
    padding_ = 0;
    hotLink_ = hotCheck_ = lastSelected_ = editCandidate_ = nullptr;
    selectFollowsCheck_ = true;
    html_ = true;
    imageSize_ = 16;
    firstPaint_ = true;
    resetColours();
    for (QPixmap& pixmap : stateImages_)
        pixmap = QPixmap();
    if (checkBoxes_)
        buildStateImages();
}

void CXHtmlTree::SetCheckBoxes(bool on)
{
    checkBoxes_ = on;
    if (on)
        buildStateImages();
    viewport()->update();
}

void CXHtmlTree::SetLogfont(const QFont& font)
{
    ownFont_ = true;
    logfont_ = font;
    viewport()->update();
}

void CXHtmlTree::SetBkColor(COLORREF colour)
{
    customBack_ = colour;
    resetColours();
    viewport()->update();
}

void CXHtmlTree::SetTextColor(COLORREF colour)
{
    customText_ = colour;
    resetColours();
    viewport()->update();
}

// Works out the tree's colours again from the palette, with the caller's background and text
// colours taking precedence. The link colour is fixed: 0x00FF0000 is pure blue in the 0x00BBGGRR
// order. The check box images are filled with crWindow_, so this has to run before
// buildStateImages.
void CXHtmlTree::resetColours()
{
    crWindow_ = customBack_ != kXhtmlDefault ? customBack_ : xhtmlSysColor(5);
    crWindowText_ = customText_ != kXhtmlDefault ? customText_ : xhtmlSysColor(8);
    crAnchorText_ = 0x00FF0000u;
    crGrayText_ = xhtmlSysColor(17);
    crHighlight_ = xhtmlSysColor(13);
    crHighlightText_ = xhtmlSysColor(14);
    crSeparator_ = xhtmlSysColor(17);
}

// Prepares the sixteen images that GetStateImage indexes. The low two bits pick the box: 0 leaves
// the square blank, 1 is off, 2 is on and 3 is the partly ticked look. DisabledBit and HotBit are
// added on top, so painting a row needs only a lookup and no style call.
void CXHtmlTree::buildStateImages()
{
    for (int i = 0; i < 16; ++i) {
        QPixmap pixmap(imageSize_, imageSize_);
        pixmap.fill(xhtmlColor(crWindow_));
        const int kind = i % 4;
        if (kind != 0) {
            QPainter p(&pixmap);
            QStyleOptionButton opt;
            opt.initFrom(this);
            opt.rect = QRect(1, 1, imageSize_ - 2, imageSize_ - 2);
            opt.state = QStyle::State_None;
            if (!(i & DisabledBit))
                opt.state |= QStyle::State_Enabled;
            if (i & HotBit)
                opt.state |= QStyle::State_MouseOver;
            opt.state |= kind == 1 ? QStyle::State_Off
                : kind == 2        ? QStyle::State_On
                                   : QStyle::State_NoChange;
            style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
        }
        stateImages_[size_t(i)] = pixmap;
    }
}

// Answers null for a null item, for an item this tree did not insert, and for any item while the
// tree is being emptied. Callers rely on this as their validity test. The pointer stays owned by
// records_ and is gone once the item is deleted.
XHTMLTREEDATA* CXHtmlTree::GetItemData(QTreeWidgetItem* item) const
{
    if (!item || destroying_)
        return nullptr;
    auto it = records_.find(item);
    return it == records_.end() ? nullptr : it->second.get();
}

// Answers null when the parent is not one of this tree's items. With stripHtml_ on, tags are
// removed before storing, but texts of three characters or fewer are kept as given.
QTreeWidgetItem* CXHtmlTree::InsertItem(const QString& text, QTreeWidgetItem* parent)
{
    if (parent && !GetItemData(parent))
        return nullptr;
    auto* item = new QTreeWidgetItem();
    item->setText(0, stripHtml_ && text.size() > 3 ? CXHtmlDraw::StripMarkup(text) : text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    auto record = std::make_unique<XHTMLTREEDATA>();
    record->tree = this;
    // The record is registered before the item joins the tree, so code that runs during the
    // insertion can already find it.
    records_[item] = std::move(record);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    if (smartCheck_) {
        // nChildren counts descendants at every depth, not just direct children, so the new item
        // is added to each ancestor. An item put under A1, itself under A, raises the count of
        // both.
        for (QTreeWidgetItem* a = parent; a; a = a->parent())
            if (XHTMLTREEDATA* r = GetItemData(a))
                ++r->nChildren;
        // A new item is unchecked: adding nothing still settles the parent's
        // flag (a ticked leaf that gains a child becomes unticked).
        addToAncestors(parent, 0);
        flushPending();
    }
    return item;
}

QTreeWidgetItem* CXHtmlTree::InsertSeparator(QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = InsertItem(QString(), parent);
    if (!item)
        return nullptr;
    XHTMLTREEDATA* rec = GetItemData(item);
    rec->bSeparator = 1;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // InsertItem has already counted the separator in nChildren, so it is counted here as well to
    // be taken off again. With three descendants of which one is a separator, a parent is fully
    // ticked at nChecked = 3 - 1 = 2.
    if (smartCheck_)
        for (QTreeWidgetItem* a = parent; a; a = a->parent())
            if (XHTMLTREEDATA* r = GetItemData(a))
                ++r->nSeparators;
    return item;
}

// Carries a change in the number of ticked descendants up to the root. A parent's bChecked means
// "something below is ticked", and since the parent is itself a descendant of the next one up, a
// flip of its flag changes the amount passed on. With amount 1 and two unticked ancestors, the
// nearer goes from 0 to 1 and becomes ticked, so the farther one receives 2. Signals are only
// queued here.
void CXHtmlTree::addToAncestors(QTreeWidgetItem* parent, int amount)
{
    for (QTreeWidgetItem* a = parent; a; a = a->parent()) {
        XHTMLTREEDATA* rec = GetItemData(a);
        if (!rec)
            break;
        rec->nChecked = std::max(0, rec->nChecked + amount);
        const bool now = rec->nChecked > 0;
        if (now != bool(rec->bChecked)) {
            rec->bChecked = now ? 1 : 0;
            pending_.emplace_back(a, rec->bChecked);
            amount += now ? 1 : -1;
        }
    }
}

// Announces the queued tick changes. The list is swapped out first, so a slot that changes more
// ticks starts a fresh list and does not disturb this loop. Each item is looked up again just
// before its signal, because an earlier slot may have deleted it; entries that deleteOne set to
// null fail the same test.
void CXHtmlTree::flushPending()
{
    std::vector<std::pair<QTreeWidgetItem*, int>> changed;
    changed.swap(pending_);
    viewport()->update();
    for (const auto& [item, state] : changed)
        if (records_.count(item))
            emit checkboxClicked(item, state);
}

// Applies a tick to everything below item and queues a signal for each one that really changes.
// Disabled items and separators keep their state, yet the walk continues beneath them, so enabled
// items under a disabled one still follow.
void CXHtmlTree::setSubtreeCheck(QTreeWidgetItem* item, bool checked)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        XHTMLTREEDATA* rec = GetItemData(child);
        if (!rec)
            continue;
        if (rec->bEnabled && !rec->bSeparator) {
            if (bool(rec->bChecked) != checked)
                pending_.emplace_back(child, checked ? 1 : 0);
            rec->bChecked = checked ? 1 : 0;
            rec->nChecked = checked ? std::max(0, rec->nChildren - rec->nSeparators) : 0;
        }
        setSubtreeCheck(child, checked);
    }
}

// Answers false when the tick may not change: no check boxes, unknown item, disabled item or
// separator. Setting the state an item already has answers true and emits nothing. In smart mode
// the subtree is changed first, then the ancestors, and the signals go out last, when a slot can
// read consistent counts.
bool CXHtmlTree::SetCheck(QTreeWidgetItem* item, bool checked)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!checkBoxes_ || !rec || !rec->bEnabled || rec->bSeparator)
        return false;
    const bool old = rec->bChecked;
    rec->bChecked = checked ? 1 : 0;
    if (old != checked) {
        if (smartCheck_) {
            // The ancestors' change is worked out from the old nChecked, so this must come before
            // the next line overwrites it. For three unticked descendants, ticking gives 3 - 0 + 1
            // = 4, the last 1 being the item itself; clearing them again gives -(3 + 1) = -4.
            int amount = checked ? rec->nChildren - rec->nChecked + 1 : -(rec->nChecked + 1);
            rec->nChecked = checked ? std::max(0, rec->nChildren - rec->nSeparators) : 0;
            setSubtreeCheck(item, checked);
            addToAncestors(item->parent(), amount);
        }
        pending_.emplace_back(item, checked ? 1 : 0);
    }
    flushPending();
    return true;
}

bool CXHtmlTree::GetCheck(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    if (!checkBoxes_ || !rec)
        return false;
    if (smartCheck_ && rec->nChildren > 0)
        return rec->nChecked != 0 && rec->nChecked == rec->nChildren - rec->nSeparators;
    return rec->bChecked;
}

int CXHtmlTree::GetStateImage(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || rec->bSeparator)
        return 0;
    int image;
    if (smartCheck_ && rec->nChildren > 0)
        image = rec->nChecked == 0                               ? Unchecked
            : rec->nChecked == rec->nChildren - rec->nSeparators ? Checked
                                                                 : Partly;
    else
        image = rec->bChecked ? Checked : Unchecked;
    if (!rec->bEnabled)
        image |= DisabledBit;
    if (item == hotCheck_)
        image |= HotBit;
    return image;
}

// Removes the deepest items first, so each one still has its chain of parents when its counts are
// taken off. Two ticked children deleted in turn bring their parent from 2 to 1 to 0, which also
// clears the parent's flag and its share further up. The record goes before the item, and every
// remembered pointer to the item is dropped before the delete.
void CXHtmlTree::deleteOne(QTreeWidgetItem* item)
{
    while (item->childCount() > 0)
        deleteOne(item->child(item->childCount() - 1));
    auto it = records_.find(item);
    if (it != records_.end()) {
        XHTMLTREEDATA* rec = it->second.get();
        if (smartCheck_) {
            for (QTreeWidgetItem* a = item->parent(); a; a = a->parent()) {
                auto ai = records_.find(a);
                if (ai == records_.end())
                    break;
                ai->second->nChildren = std::max(0, ai->second->nChildren - 1);
                if (rec->bSeparator)
                    ai->second->nSeparators = std::max(0, ai->second->nSeparators - 1);
            }
            if (rec->bChecked && !rec->bSeparator)
                addToAncestors(item->parent(), -1);
        }
        records_.erase(it);
    }
    for (QTreeWidgetItem** p : {&hotLink_, &hotCheck_, &lastSelected_, &editCandidate_})
        if (*p == item)
            *p = nullptr;
    // The entry is blanked, not erased; flushPending skips it because null has no record.
    for (auto& entry : pending_)
        if (entry.first == item)
            entry.first = nullptr;
    delete item;
}

bool CXHtmlTree::DeleteItem(QTreeWidgetItem* item)
{
    if (!GetItemData(item))
        return false;
    QTreeWidgetItem* before = currentItem();
    const bool wasDestroying = destroying_;
    // The records of the items being removed are gone before the view
    // reports the new current item.
    blockSignals(true);
    deleteOne(item);
    blockSignals(false);
    destroying_ = wasDestroying;
    flushPending();
    // The tree's signals were blocked during the removal, so a change of current item has gone
    // unreported. It is passed on by hand here, with no previous item, since that one may just
    // have been deleted.
    QTreeWidgetItem* now = currentItem();
    if (now != before || now != lastSelected_)
        onCurrentChanged(now, nullptr);
    return true;
}

bool CXHtmlTree::DeleteAllItems()
{
    CollapseAll();
    // Lookups are switched off and signals blocked while the view empties itself, so no slot is
    // called with an item that is on its way out. The remembered pointers and queued ticks are
    // then cleared, as they would refer to deleted items.
    destroying_ = true;
    blockSignals(true);
    clear();
    blockSignals(false);
    records_.clear();
    pending_.clear();
    hotLink_ = hotCheck_ = lastSelected_ = editCandidate_ = nullptr;
    destroying_ = false;
    return true;
}

// Turns the view's current item into selChanged, at most once per real change because
// lastSelected_ remembers what was reported. A disabled item is refused by moving back to the
// previous one, provided that still has a record. reselecting_ stops that correction from entering
// here again.
void CXHtmlTree::onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (reselecting_ || destroying_)
        return;
    if (current && !IsEnabled(current)) {
        reselecting_ = true;
        setCurrentItem(previous && records_.count(previous) ? previous : nullptr);
        reselecting_ = false;
        return;
    }
    if (current != lastSelected_) {
        lastSelected_ = current;
        emit selChanged(current);
    }
}

bool CXHtmlTree::SelectItem(QTreeWidgetItem* item)
{
    if (item == currentItem())
        return true;
    if (!item) {
        setCurrentItem(nullptr);
        return true;
    }
    if (!IsEnabled(item))
        return false;
    setCurrentItem(item);
    return true;
}

// Handles expansion that the base view started on its own. When Expand is the cause,
// syncingExpand_ is set and this returns at once, as Expand updates the record and reports the
// change itself.
void CXHtmlTree::setExpandedFlag(QTreeWidgetItem* item, bool expanded)
{
    if (syncingExpand_)
        return;
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || bool(rec->bExpanded) == expanded)
        return;
    rec->bExpanded = expanded ? 1 : 0;
    if (expanded)
        rec->bHasBeenExpanded = 1;
    emit itemExpanded(item, rec->bExpanded);
}

// Brings the record and the view to the wanted state; an unknown code keeps the present one. For
// an enabled item with children, Toggle goes by the record, otherwise by the view. A disabled or
// childless item is passed to the view without touching its record or emitting a signal. The
// answer is true for any known item, changed or not.
bool CXHtmlTree::Expand(QTreeWidgetItem* item, int code)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec)
        return false;
    bool want = item->isExpanded();
    if (code == Collapse || code == CollapseReset)
        want = false;
    else if (code == ExpandIt)
        want = true;
    else if (code == Toggle)
        want = !(item->childCount() > 0 && rec->bEnabled ? bool(rec->bExpanded) : item->isExpanded());
    bool changed = false;
    if (rec->bEnabled && item->childCount() > 0 && bool(rec->bExpanded) != want) {
        rec->bExpanded = want ? 1 : 0;
        if (want)
            rec->bHasBeenExpanded = 1;
        changed = true;
    }
    syncingExpand_ = true;
    item->setExpanded(want);
    syncingExpand_ = false;
    if (changed)
        emit itemExpanded(item, rec->bExpanded);
    return true;
}

void CXHtmlTree::ExpandAll(QTreeWidgetItem* item)
{
    if (!item)
        return;
    Expand(item, ExpandIt);
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->childCount() > 0)
            ExpandAll(item->child(i));
}

// Walks the tree with its own stack instead of recursion and skips leaves. Afterwards the first
// top-level item is selected, if it is enabled, and the view is scrolled back to the left.
void CXHtmlTree::CollapseAll()
{
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item->childCount() == 0)
            continue;
        Expand(item, Collapse);
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
    if (topLevelItemCount() > 0)
        SelectItem(topLevelItem(0));
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Steps through the tree in reading order, whether or not branches are expanded: first child, else
// next sibling, else the next sibling of the nearest ancestor that has one. With A holding A1 and
// A2 and followed by B, the order is A, A1, A2, B, then null.
QTreeWidgetItem* CXHtmlTree::GetNextItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    if (item->childCount() > 0)
        return item->child(0);
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        const int index = parent ? parent->indexOfChild(at) : indexOfTopLevelItem(at);
        const int count = parent ? parent->childCount() : topLevelItemCount();
        if (index + 1 < count)
            return parent ? parent->child(index + 1) : topLevelItem(index + 1);
    }
    return nullptr;
}

// The exact reverse of GetNextItem: the item before B is the deepest last descendant of its
// previous sibling A, and the item before a first child is its parent.
QTreeWidgetItem* CXHtmlTree::GetPrevItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
    if (index > 0)
        return GetLastItem(parent ? parent->child(index - 1) : topLevelItem(index - 1));
    return parent;
}

QTreeWidgetItem* CXHtmlTree::GetLastItem(QTreeWidgetItem* item) const
{
    if (!item) {
        if (topLevelItemCount() == 0)
            return nullptr;
        item = topLevelItem(topLevelItemCount() - 1);
    }
    while (item->childCount() > 0)
        item = item->child(item->childCount() - 1);
    return item;
}

QString CXHtmlTree::GetItemText(QTreeWidgetItem* item, bool plain) const
{
    if (!item)
        return QString();
    const QString text = item->text(0);
    return plain && text.size() > 3 ? CXHtmlDraw::StripMarkup(text) : text;
}

bool CXHtmlTree::SetItemText(QTreeWidgetItem* item, const QString& text)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || rec->bSeparator)
        return false;
    item->setText(0, text);
    return true;
}

void* CXHtmlTree::GetItemUserData(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    return rec ? rec->pUserData : nullptr;
}

bool CXHtmlTree::SetItemUserData(QTreeWidgetItem* item, void* data)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec)
        return false;
    rec->pUserData = data;
    return true;
}

// Only the record changes; the item's Qt flags stay as they were, so the view can still move to a
// disabled item and onCurrentChanged has to turn it back.
bool CXHtmlTree::EnableItem(QTreeWidgetItem* item, bool enabled)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec)
        return false;
    rec->bEnabled = enabled ? 1 : 0;
    viewport()->update();
    return true;
}

bool CXHtmlTree::IsEnabled(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    return rec && rec->bEnabled;
}

bool CXHtmlTree::IsSeparator(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    return rec && rec->bSeparator;
}

bool CXHtmlTree::SetItemToolTip(QTreeWidgetItem* item, const QString& text, int width)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec)
        return false;
    rec->strToolTip = text.left(CXHtmlDraw::kMaxLabel);
    rec->nToolTipWidth = width;
    return true;
}

// FindItem asks this about each match; an answer of false makes it carry on to the next one.
bool CXHtmlTree::AcceptFoundItem(QTreeWidgetItem*)
{
    return true;
}

// Searches the plain text of the labels, starting after start or the current item. That item is
// itself never tested: when wrapping brings the search back to it, the answer is null. With no
// starting item, the search begins at the first item, or the last when going up, and that one is
// tested. Only the first kXTreeMaxFind characters of a label are compared.
QTreeWidgetItem* CXHtmlTree::FindItem(
    const QString& text, bool matchCase, bool down, bool wholeWord, bool wrap, QTreeWidgetItem* start)
{
    if (text.isEmpty() || topLevelItemCount() == 0)
        return nullptr;
    const QString needle = matchCase ? text : text.toLower();
    if (!start)
        start = currentItem();
    auto matches = [&](QTreeWidgetItem* item) {
        QString plain = CXHtmlDraw::StripMarkup(item->text(0)).left(kXTreeMaxFind);
        if (!matchCase)
            plain = plain.toLower();
        for (int from = 0;;) {
            const int at = plain.indexOf(needle, from);
            if (at < 0)
                return false;
            if (!wholeWord)
                return true;
            const int after = at + int(needle.size());
            const bool leftOk = at == 0 || !xtreeIsWordChar(plain[at - 1]);
            const bool rightOk = after >= plain.size() || !xtreeIsWordChar(plain[after]);
            if (leftOk && rightOk)
                return true;
            // A hit inside a longer word does not end the search of this label. Looking for the
            // whole word "art" in "cart art" fails at 1, because of the c before it, and succeeds
            // at 5.
            from = at + 1;
        }
    };
    auto step = [&](QTreeWidgetItem* item) { return down ? GetNextItem(item) : GetPrevItem(item); };
    auto first = [&] { return down ? topLevelItem(0) : GetLastItem(nullptr); };

    QTreeWidgetItem* item = start;
    QTreeWidgetItem* stop = start;
    // Never more steps than items (and the way round once).
    const size_t limit = records_.size() + 2;
    for (size_t n = 0; n < limit; ++n) {
        QTreeWidgetItem* next = item ? step(item) : first();
        if (!next) {
            if (!wrap)
                return nullptr;
            next = first();
        }
        item = next;
        // With no starting item, the first one visited becomes the stopping point, so a wrapped
        // search still ends after one round.
        if (!stop)
            stop = item;
        else if (item == stop)
            return nullptr;
        if (matches(item) && AcceptFoundItem(item))
            return item;
    }
    return nullptr;
}

QRect CXHtmlTree::CheckBoxRect(QTreeWidgetItem* item) const
{
    if (!item || !checkBoxes_)
        return QRect();
    const QRect row = visualItemRect(item);
    return QRect(row.left(), row.top() + (row.height() - imageSize_) / 2, imageSize_, imageSize_);
}

// Uses the right edge stored by the last paint. An item not painted yet has no usable edge, so its
// plain text is measured instead. The stored value is one past the last pixel while QRect's right
// edge is inclusive, hence the - 1.
QRect CXHtmlTree::LabelRect(QTreeWidgetItem* item) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec)
        return QRect();
    const QRect row = visualItemRect(item);
    const int left = row.left() + (checkBoxes_ ? imageSize_ + kXTreeStateGap : 0);
    int right = rec->ds.nRightX;
    if (right <= left)
        right = left + fontMetrics().horizontalAdvance(CXHtmlDraw::StripMarkup(item->text(0)));
    return QRect(QPoint(left, row.top()), QPoint(right - 1, row.bottom()));
}

// The link's left and right come from the last Draw, but the height tested is the whole row, which
// makes a link easier to hit than its text alone.
bool CXHtmlTree::overLink(QTreeWidgetItem* item, const QPoint& pos) const
{
    const XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || !rec->bEnabled || !rec->ds.bAnchorFound)
        return false;
    const QRect row = visualItemRect(item);
    return pos.y() >= row.top() && pos.y() <= row.bottom() && pos.x() >= rec->ds.rectAnchor.left()
        && pos.x() <= rec->ds.rectAnchor.right();
}

// Names the part of a row under pos, from left to right. The link is tested before the label
// because it lies within it. Any answer other than Nowhere guarantees that the item has a record,
// and mousePressEvent uses the record without a further check on that ground. itemOut is set even
// for Nowhere and may be null.
CXHtmlTree::Hit CXHtmlTree::hitTest(const QPoint& pos, QTreeWidgetItem** itemOut) const
{
    QTreeWidgetItem* item = itemAt(pos);
    *itemOut = item;
    if (!item || !GetItemData(item))
        return Hit::Nowhere;
    const QRect row = visualItemRect(item);
    if (pos.x() < row.left())
        return pos.x() >= row.left() - indentation() && item->childCount() > 0 ? Hit::Button : Hit::Nowhere;
    if (checkBoxes_ && pos.x() < row.left() + imageSize_ + kXTreeStateGap)
        return IsSeparator(item) ? Hit::Label : Hit::CheckBox;
    if (overLink(item, pos))
        return Hit::Link;
    if (pos.x() <= LabelRect(item).right())
        return Hit::Label;
    return Hit::Right;
}

void CXHtmlTree::invalidateRow(QTreeWidgetItem* item)
{
    if (item && records_.count(item)) {
        const QRect row = visualItemRect(item);
        viewport()->update(QRect(0, row.top(), viewport()->width(), row.height()));
    }
}

void CXHtmlTree::closeOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        if (editor->isVisible()) {
            // Committing comes before closing, so the text typed so far is kept.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void CXHtmlTree::startEditing(QTreeWidgetItem* item)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || readOnly_ || rec->bSeparator)
        return;
    // The scroll position is noted before the editor opens, because showing it may scroll the
    // view. The closeEditor handler from the constructor compares with this value to return the
    // tree to the left.
    savedHScroll_ = horizontalScrollBar()->value();
    editItem(item, 0);
}

bool CXHtmlTree::IsEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

// Left clicks on the expand button, check box, link or current label are dealt with here and kept
// from the base class. A click on another item's label goes on to the base class, which selects
// it, so it takes a second click to edit.
void CXHtmlTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    leftDown_ = true;
    lastMouse_ = event->position().toPoint();
    QTreeWidgetItem* item = nullptr;
    const Hit hit = hitTest(lastMouse_, &item);
    XHTMLTREEDATA* rec = GetItemData(item);
    switch (hit) {
    case Hit::Button:
        closeOpenEditor();
        if (rec->bEnabled && item->childCount() > 0)
            Expand(item, rec->bExpanded ? Collapse : ExpandIt);
        event->accept();
        return;
    case Hit::CheckBox:
        if (rec->bEnabled && !readOnly_) {
            SetCheck(item, !GetCheck(item));
            if (selectFollowsCheck_)
                SelectItem(item);
            hotCheck_ = item;
            invalidateRow(item);
        }
        event->accept();
        return;
    case Hit::Link:
        if (item != currentItem())
            SelectItem(item);
        // The item pointer travels as lParam, so an application command can tell which item's link
        // was clicked.
        link_.FollowLink(rec->ds.pszAnchor, reinterpret_cast<std::intptr_t>(item));
        event->accept();
        return;
    case Hit::Label:
        if (item == currentItem() || rec->bSeparator) {
            if (item != currentItem())
                SelectItem(item);
            // Editing starts once the button is up, if still over the label.
            editCandidate_ = item;
            editTimer_.start();
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QTreeWidget::mousePressEvent(event);
}

void CXHtmlTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftDown_ = false;
    lastMouse_ = event->position().toPoint();
    QTreeWidget::mouseReleaseEvent(event);
}

// Ticks until the button is released, so pressing and dragging away does not open an editor. After
// one final check the timer stops. The item must still be both current and the one pressed; if the
// pointer has left its label, an open editor is closed instead.
void CXHtmlTree::onEditTimer()
{
    if (leftDown_)
        return;
    editTimer_.stop();
    QTreeWidgetItem* item = nullptr;
    const Hit hit = hitTest(lastMouse_, &item);
    if (!item || item != currentItem() || item != editCandidate_ || IsSeparator(item))
        return;
    if (hit == Hit::Label || hit == Hit::Link)
        startEditing(item);
    else
        closeOpenEditor();
}

void CXHtmlTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Cancels the edit that the first click of the pair may have armed; otherwise an editor could
    // open over the item just toggled.
    editTimer_.stop();
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (!rec->bEnabled)
        return;
    if (item->childCount() > 0)
        Expand(item, Toggle);
    emit itemDoubleClicked(item, 0);
}

// Keeps track of the hot check box and hot link. Both the row left and the row entered are
// repainted, since the old one must lose its highlight. The timer is started as well, because the
// pointer can leave the viewport without another move event arriving here.
void CXHtmlTree::mouseMoveEvent(QMouseEvent* event)
{
    lastMouse_ = event->position().toPoint();
    QTreeWidgetItem* item = nullptr;
    const Hit hit = hitTest(lastMouse_, &item);
    QTreeWidgetItem* newHotCheck = hit == Hit::CheckBox && IsEnabled(item) ? item : nullptr;
    if (newHotCheck != hotCheck_) {
        invalidateRow(hotCheck_);
        hotCheck_ = newHotCheck;
        invalidateRow(hotCheck_);
        if (hotCheck_) {
            hotTimer_.setInterval(100);
            hotTimer_.start();
        }
    }
    QTreeWidgetItem* newHotLink = hit == Hit::Link ? item : nullptr;
    if (newHotLink)
        link_.ShowLinkCursor(viewport());
    if (newHotLink != hotLink_) {
        if (!newHotLink)
            viewport()->unsetCursor();
        invalidateRow(hotLink_);
        hotLink_ = newHotLink;
        invalidateRow(hotLink_);
        if (hotLink_) {
            hotTimer_.setInterval(80);
            hotTimer_.start();
        }
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CXHtmlTree::clearHot()
{
    hotTimer_.stop();
    invalidateRow(hotCheck_);
    invalidateRow(hotLink_);
    if (hotLink_)
        viewport()->unsetCursor();
    hotCheck_ = hotLink_ = nullptr;
}

void CXHtmlTree::onHotTimer()
{
    if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        clearHot();
}

// Keys go straight to the base class while editing or with Ctrl held. The right and left arrows
// first expand or collapse the current item when that changes something. Otherwise, and for plus
// and minus on the keypad, the target is the item if it has children, else its parent; so Left on
// a leaf collapses the parent and selects it.
void CXHtmlTree::keyPressEvent(QKeyEvent* event)
{
    if (IsEditing() || (event->modifiers() & Qt::ControlModifier)) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    QTreeWidgetItem* item = currentItem();
    XHTMLTREEDATA* rec = GetItemData(item);
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Space && checkBoxes_ && !readOnly_) {
        if (rec && !rec->bSeparator)
            SetCheck(item, !GetCheck(item));
        event->accept();
        return;
    }
    const bool right = key == Qt::Key_Right || (keypad && key == Qt::Key_Plus);
    const bool left = key == Qt::Key_Left || (keypad && key == Qt::Key_Minus);
    if ((right || left) && rec) {
        if (rec->bEnabled && item->childCount() > 0) {
            if (key == Qt::Key_Right && !rec->bExpanded) {
                Expand(item, ExpandIt);
                event->accept();
                return;
            }
            if (key == Qt::Key_Left && rec->bExpanded) {
                Expand(item, Collapse);
                event->accept();
                return;
            }
        }
        QTreeWidgetItem* target = item->childCount() > 0 ? item : item->parent();
        if (target) {
            Expand(target, right ? ExpandIt : Collapse);
            if (target != item && left)
                SelectItem(target);
        }
        event->accept();
        return;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && item) {
        QTreeWidgetItem* next = item;
        // Skips disabled rows, so one press moves from an enabled item past any disabled ones to
        // the next enabled row. When there is none in that direction, the key falls through to the
        // base class.
        do
            next = key == Qt::Key_Down ? itemBelow(next) : itemAbove(next);
        while (next && !IsEnabled(next));
        if (next) {
            SelectItem(next);
            scrollToItem(next);
            event->accept();
            return;
        }
    }
    if (keypad && key == Qt::Key_Asterisk) {
        if (item) {
            ExpandAll(item);
            scrollToItem(item);
            horizontalScrollBar()->setValue(0);
        }
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Emits initTooltip before the first paint and again after each resize, which sets firstPaint_
// once more, but only while tool tips are on.
void CXHtmlTree::paintEvent(QPaintEvent* event)
{
    if (firstPaint_) {
        firstPaint_ = false;
        if (toolTips_)
            emit initTooltip(viewport());
    }
    QTreeWidget::paintEvent(event);
}

void CXHtmlTree::resizeEvent(QResizeEvent* event)
{
    firstPaint_ = true;
    QTreeWidget::resizeEvent(event);
}

void CXHtmlTree::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::StyleChange) {
        // New colours must be in place before the images are rebuilt, as each image is filled with
        // the window colour.
        resetColours();
        if (checkBoxes_)
            buildStateImages();
        viewport()->update();
    }
    QTreeWidget::changeEvent(event);
}

// Decides whether a tip is due at pos and fills in its text and width. An item without a tip of
// its own gets one only when its label runs past the viewport: at a width of 300, nRightX must
// exceed 297. A displayTooltip slot that claims the tip turns the answer to false, so no second
// one appears.
bool CXHtmlTree::OnToolTipNeedText(QTreeWidgetItem* item, const QPoint& pos, QString* text, int* maxWidth)
{
    XHTMLTREEDATA* rec = GetItemData(item);
    if (!rec || rec->bSeparator)
        return false;
    QTreeWidgetItem* hitItem = nullptr;
    const Hit hit = hitTest(pos, &hitItem);
    if (hitItem != item || (hit != Hit::CheckBox && hit != Hit::Label && hit != Hit::Link))
        return false;
    if (rec->strToolTip.isEmpty() && rec->ds.nRightX <= viewport()->width() - 3)
        return false;
    const QString tip = CXHtmlDraw::StripMarkup(rec->strToolTip.isEmpty() ? item->text(0) : rec->strToolTip)
                            .left(kMaxTipText);
    bool claimed = false;
    emit displayTooltip(item, tip, &claimed);
    if (claimed)
        return false;
    // The item's width wins, then the tree's default, then three quarters of the tree. A tree 400
    // wide gives 300; one 240 wide gives 180, which is under 200, so half the parent's width is
    // used, or 200 without a parent.
    int width = rec->nToolTipWidth;
    if (width <= 0)
        width = defaultTipWidth_;
    if (width <= 0) {
        width = this->width() * 3 / 4;
        if (width < 200)
            width = parentWidget() ? parentWidget()->width() / 2 : 200;
    }
    if (text)
        *text = tip;
    if (maxWidth)
        *maxWidth = width;
    return true;
}

bool CXHtmlTree::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        QString text;
        int width = 0;
        QTreeWidgetItem* item = itemAt(help->pos());
        if (toolTips_ && OnToolTipNeedText(item, help->pos(), &text, &width)) {
            lastTipWidth_ = width;
            QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(item));
        } else {
            QToolTip::hideText();
        }
        // The event counts as handled even when no tip is shown, so the base class does not put up
        // one of its own.
        event->accept();
        return true;
    }
    // Drops the hot highlight at once when the pointer leaves; the timer in onHotTimer covers the
    // case where this event does not come.
    case QEvent::Leave: clearHot(); break;
    default: break;
    }
    return QTreeWidget::viewportEvent(event);
}
