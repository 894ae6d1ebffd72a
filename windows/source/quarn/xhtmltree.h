// A tree whose item labels may carry the mark-up of CXHtmlDraw, with check
// boxes whose parents show "partly checked" when only some of their
// descendants are ticked (smart check mode), links inside labels, disabled
// items and separators, its own mouse and keyboard rules, label editing, a
// search over the item texts and tool tips for labels that do not fit.
//
// Every item has a record (XHTMLTREEDATA) kept by the tree. In smart check
// mode each record counts its descendants, its checked descendants and its
// separator descendants; the counts are kept up the ancestors on every
// insertion, deletion and check change, so an item's check box image is
// known without walking its subtree.
#pragma once
#include "quarn/xhtmldraw.h"

#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CXHtmlTree;

struct XHTMLTREEDATA {
    XHTMLTREEDATA();
    int bChecked = 0;
    int bEnabled = 1;
    int bSeparator = 0;
    void* pUserData = nullptr; // owned by the caller
    CXHtmlTree* tree = nullptr;
    int bExpanded = 0;
    int bHasBeenExpanded = 0;
    int nChildren = 0; // descendants (smart check mode only)
    int nChecked = 0; // checked descendants
    int nSeparators = 0; // separator descendants
    QString strToolTip; // null: none
    int nToolTipWidth = 0;
    XHTMLDRAWDATA ds;
};

class CXHtmlTree : public QTreeWidget
{
    Q_OBJECT
public:
    // Check box images: 1 unchecked, 2 checked, 3 partly checked; + 4
    // disabled; + 8 under the pointer. 0, 4, 8 and 12 are empty.
    enum StateImage { Unchecked = 1, Checked = 2, Partly = 3, DisabledBit = 4, HotBit = 8 };
    // Expand codes.
    enum { Collapse = 1, ExpandIt = 2, Toggle = 3, CollapseReset = 0x8000 };

    explicit CXHtmlTree(QWidget* parent = nullptr);
    ~CXHtmlTree() override;

    // Empties the tree and resets the options: check boxes as given, tool
    // tips, smart check, own font and padding off, select-follows-check and
    // mark-up on.
    void Initialize(bool checkBoxes, bool unused = false);

    // Appends an item as parent's last child (nullptr: a root).
    QTreeWidgetItem* InsertItem(const QString& text, QTreeWidgetItem* parent = nullptr);
    // A separator line: no check box, never checked.
    QTreeWidgetItem* InsertSeparator(QTreeWidgetItem* parent = nullptr);
    // Deletes the item and its descendants, deepest first.
    bool DeleteItem(QTreeWidgetItem* item);
    bool DeleteAllItems();

    bool SetCheck(QTreeWidgetItem* item, bool checked);
    bool GetCheck(QTreeWidgetItem* item) const;
    // The check box image 0-15 (see StateImage), hot bit included.
    int GetStateImage(QTreeWidgetItem* item) const;

    // Disabled items are refused (the current selection stays).
    bool SelectItem(QTreeWidgetItem* item);
    bool Expand(QTreeWidgetItem* item, int code);
    void ExpandAll(QTreeWidgetItem* item);
    void CollapseAll();

    // Depth-first order over every item, shown or not.
    QTreeWidgetItem* GetNextItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetPrevItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetLastItem(QTreeWidgetItem* item = nullptr) const;

    QString GetItemText(QTreeWidgetItem* item, bool plain = false) const;
    bool SetItemText(QTreeWidgetItem* item, const QString& text);
    void* GetItemUserData(QTreeWidgetItem* item) const;
    bool SetItemUserData(QTreeWidgetItem* item, void* data);

    // The item's record; null for an unknown item.
    XHTMLTREEDATA* GetItemData(QTreeWidgetItem* item) const;
    bool EnableItem(QTreeWidgetItem* item, bool enabled);
    bool IsEnabled(QTreeWidgetItem* item) const;
    bool IsSeparator(QTreeWidgetItem* item) const;
    bool SetItemToolTip(QTreeWidgetItem* item, const QString& text, int width = 0);

    // Options.
    void SetReadOnly(bool on) { readOnly_ = on; }
    void SetSmartCheckBox(bool on) { smartCheck_ = on; }
    void SetCheckBoxes(bool on);
    bool HasCheckBoxes() const { return checkBoxes_; }
    void SetSelectFollowsCheck(bool on) { selectFollowsCheck_ = on; }
    void SetHtml(bool on) { html_ = on; }
    void SetStripHtml(bool on) { stripHtml_ = on; }
    void SetLogfont(const QFont& font);
    void SetToolTips(bool on) { toolTips_ = on; }
    bool ToolTipsEnabled() const { return toolTips_; }
    void SetImages(bool on) { images_ = on; }
    void SetPadding(int pixels) { padding_ = pixels; }
    void SetDefaultTipWidth(int pixels) { defaultTipWidth_ = pixels; }
    // -1: the palette's colour.
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);

    // Searches the plain item texts from the item after start (or after the
    // selection): whole word means no letter or underscore on either side of
    // the hit. Answers the first item AcceptFoundItem takes, or null.
    virtual QTreeWidgetItem* FindItem(const QString& text, bool matchCase, bool down, bool wholeWord,
        bool wrap, QTreeWidgetItem* start = nullptr);
    virtual bool AcceptFoundItem(QTreeWidgetItem* item);
    // The tip for the item at viewport point pos, and the widest it may be.
    // False when no tip is to be shown.
    virtual bool OnToolTipNeedText(QTreeWidgetItem* item, const QPoint& pos, QString* text, int* maxWidth);

    // Where the item's check box and label lie (viewport coordinates).
    QRect CheckBoxRect(QTreeWidgetItem* item) const;
    QRect LabelRect(QTreeWidgetItem* item) const;
    QTreeWidgetItem* HotCheckItem() const { return hotCheck_; }
    QTreeWidgetItem* HotLinkItem() const { return hotLink_; }
    const QPixmap& StateImagePixmap(int index) const { return stateImages_[size_t(index & 15)]; }
    bool IsEditing() const;
    // The widest the last tip shown may be.
    int LastTipWidth() const { return lastTipWidth_; }

    // The tree's colours: background, text, link, disabled text, selection
    // background, selection text, separator.
    COLORREF BackgroundColour() const { return crWindow_; }
    COLORREF TextColour() const { return crWindowText_; }
    COLORREF LinkColour() const { return crAnchorText_; }
    COLORREF GrayTextColour() const { return crGrayText_; }
    COLORREF HighlightColour() const { return crHighlight_; }
    COLORREF HighlightTextColour() const { return crHighlightText_; }
    COLORREF SeparatorColour() const { return crSeparator_; }

    static constexpr int kMaxTipText = 78;

signals:
    // An item's checked flag changed (also the items smart check changed).
    void checkboxClicked(QTreeWidgetItem* item, int state);
    // An item's expanded flag changed.
    void itemExpanded(QTreeWidgetItem* item, int state);
    // Before a tip shows: a handler that shows its own sets *claimed.
    void displayTooltip(QTreeWidgetItem* item, const QString& tip, bool* claimed);
    // The tips were set up (first paint with tips on).
    void initTooltip(QWidget* tipArea);
    // The selection changed; each change is reported once.
    void selChanged(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class CXHtmlTreeDelegate;
    enum class Hit { Nowhere, Button, CheckBox, Label, Link, Right };
    Hit hitTest(const QPoint& pos, QTreeWidgetItem** item) const;
    bool overLink(QTreeWidgetItem* item, const QPoint& pos) const;
    void resetColours();
    void buildStateImages();
    void addToAncestors(QTreeWidgetItem* parent, int amount);
    void setSubtreeCheck(QTreeWidgetItem* item, bool checked);
    void deleteOne(QTreeWidgetItem* item);
    void setExpandedFlag(QTreeWidgetItem* item, bool expanded);
    void onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onHotTimer();
    void onEditTimer();
    void invalidateRow(QTreeWidgetItem* item);
    void clearRecords();
    void startEditing(QTreeWidgetItem* item);
    void closeOpenEditor();
    void clearHot();
    // Check changes are reported after the counts are settled.
    void flushPending();

    CXHtmlDrawLink link_;
    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<XHTMLTREEDATA>> records_;
    bool readOnly_ = false;
    bool smartCheck_ = false;
    bool checkBoxes_ = false;
    bool selectFollowsCheck_ = true;
    bool html_ = true;
    bool stripHtml_ = false;
    bool ownFont_ = false;
    QFont logfont_;
    bool toolTips_ = false;
    bool images_ = true;
    bool destroying_ = false;
    bool firstPaint_ = true;
    QTreeWidgetItem* hotLink_ = nullptr;
    QTreeWidgetItem* hotCheck_ = nullptr;
    QTreeWidgetItem* lastSelected_ = nullptr;
    QTreeWidgetItem* editCandidate_ = nullptr;
    bool reselecting_ = false;
    bool syncingExpand_ = false;
    int padding_ = 0;
    int imageSize_ = 16;
    int defaultTipWidth_ = 0;
    int savedHScroll_ = 0;
    int lastTipWidth_ = 0;
    bool leftDown_ = false;
    QPoint lastMouse_;
    std::vector<std::pair<QTreeWidgetItem*, int>> pending_;
    std::array<QPixmap, 16> stateImages_;
    COLORREF customBack_ = kXhtmlDefault;
    COLORREF customText_ = kXhtmlDefault;
    COLORREF crWindow_ = 0;
    COLORREF crWindowText_ = 0;
    COLORREF crAnchorText_ = 0x00FF0000u;
    COLORREF crGrayText_ = 0;
    COLORREF crHighlight_ = 0;
    COLORREF crHighlightText_ = 0;
    COLORREF crSeparator_ = 0;
    QTimer hotTimer_;
    QTimer editTimer_;
};
