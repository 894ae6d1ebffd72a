// A combo box that remembers the texts entered in it, most recent first, in
// the application profile: entry n under "<prefix>%04d" (Folder0000,
// Folder0001, ...) and the current entry under its own key. The list logic is
// the plain class HistoryList, which tests drive without a window; the widget
// shows its items and forwards to it.
#pragma once
#include <QComboBox>
#include <string>
#include <vector>

class HistoryList
{
public:
    void setSection(const std::string& section) { section_ = section; }
    void setPrefix(const std::string& prefix) { prefix_ = prefix; }
    // Empty: the prefix serves, or "Last" when the prefix is empty too.
    void setCurrentKey(const std::string& key) { currentKey_ = key; }
    void setSaveCurrent(bool on) { saveCurrent_ = on; }
    void setCheckExists(bool on) { checkExists_ = on; }
    // Sets the maximum and drops the items beyond it.
    void setMaxItems(int maxItems);
    int maxItems() const { return max_; }

    // Appends the stored entries (stopping at the first empty one and at the
    // maximum; with the existence check, paths that no longer exist are left
    // out) and restores the current entry: the item it names is selected, or
    // it becomes the edit text. Returns the last value read.
    std::string load();
    // Puts the trimmed text at the top, drops an older copy that differs only
    // in letter case and the items beyond the maximum, and selects the top.
    // Returns the new item's index, or -1 for an empty text. Without a section
    // or prefix the text is only appended.
    int add(const std::string& text);
    // Adds the edit text, writes the items, deletes numbered keys left from a
    // longer history and writes the current entry. Nothing without a section.
    void save();

    const std::vector<std::string>& items() const { return items_; }
    // The selected item (-1 for none) and the edit text.
    int currentIndex() const { return current_; }
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    void select(int index);
    void clear();

    // The key of entry n: prefix and four digits.
    std::string entryKey(int n) const;
    std::string currentEntryKey() const;

private:
    int findExact(const std::string& text, int after) const;

    std::string section_;
    std::string prefix_;
    std::string currentKey_;
    bool saveCurrent_ = true;
    int max_ = 100;
    bool checkExists_ = false;
    std::vector<std::string> items_;
    int current_ = -1;
    std::string text_;
};

class CHistoryCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit CHistoryCombo(QWidget* parent = nullptr);

    HistoryList& history() { return history_; }
    void SetMaxHistoryItems(int maxItems);
    void SetDropSize(int visibleItems) { visibleItems_ = visibleItems; }
    void SetCheckAccess(bool on) { history_.setCheckExists(on); }

    QString LoadHistory(const std::string& section, const std::string& prefix, bool saveCurrent = true,
        const std::string& currentKey = std::string());
    void SaveHistory();
    int AddToHistory(const QString& text);
    // Before the list opens: show the chosen number of items.
    void OnDropDown();

    void showPopup() override;

private:
    // The widget shows what the list holds; the edit text goes the other way
    // before each operation.
    void pullText();
    void showHistory();

    HistoryList history_;
    int visibleItems_ = 10;
};
