// A list whose items carry check boxes and whose first column header shows a
// check box of its own: it is checked exactly when every item is checked
// (also for an empty list), and clicking it checks or unchecks every item.
#pragma once
#include <QHeaderView>
#include <QTreeWidget>

class CCheckHeadCtrl : public QHeaderView
{
    Q_OBJECT
public:
    explicit CCheckHeadCtrl(QWidget* parent = nullptr);

    bool IsChecked() const { return checked_; }
    void SetChecked(bool checked);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    bool checked_ = false;
};

class CCheckListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CCheckListCtrl(QWidget* parent = nullptr);

    // Puts the check-box header in place; once only. Returns 1.
    int Initialize();
    bool IsInitialized() const { return initialized_; }

    // Adds a checkable row with the given column texts.
    QTreeWidgetItem* AddItem(const QStringList& texts, bool checked);
    void SetItemChecked(int item, bool checked);
    bool IsItemChecked(int item) const;

    CCheckHeadCtrl* HeadCtrl() const { return head_; }
    bool IsHeaderChecked() const;

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onHeaderClicked(int section);
    void updateHeader();

    bool initialized_ = false;
    bool settingAll_ = false;
    CCheckHeadCtrl* head_ = nullptr;
};
