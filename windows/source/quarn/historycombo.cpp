/*
 * Keeps entered texts in a most-recent-first list, stores them in the profile and mirrors them in
 * an editable combo box. HistoryList holds the items, the selected index and the edit text.
 * Loading, saving, adding and changing the maximum each copy the widget's edit text into the list,
 * run the list operation and then rebuild the widget from the result. The section and prefix form
 * the profile keys, so they must be set before a load or save.
 */
#include "quarn/historycombo.h"

#include "platform/qt/profile.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The highest entry number looked at when removing keys of a longer history.
constexpr int kLastEntryNumber = 999;

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

bool pathExists(const std::string& path)
{
    // F_OK asks only whether the path resolves, not whether it is a folder or can be opened; a
    // link to a missing target counts as absent.
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

void HistoryList::setMaxItems(int maxItems)
{
    // When the selected item is cut off, the selection goes but the edit text stays.
    max_ = maxItems < 0 ? 0 : maxItems;
    if (static_cast<int>(items_.size()) > max_)
        items_.resize(static_cast<size_t>(max_));
    if (current_ >= static_cast<int>(items_.size()))
        current_ = -1;
}

std::string HistoryList::entryKey(int n) const
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    return prefix_ + digits;
}

std::string HistoryList::currentEntryKey() const
{
    if (!currentKey_.empty())
        return currentKey_;
    return prefix_.empty() ? std::string("Last") : prefix_;
}

void HistoryList::setText(const std::string& text)
{
    text_ = text;
    // A selection holds only while the text equals its item exactly; a change of letter case alone
    // ends it.
    if (current_ >= 0 && items_[static_cast<size_t>(current_)] != text)
        current_ = -1;
}

void HistoryList::select(int index)
{
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        current_ = -1;
        return;
    }
    current_ = index;
    text_ = items_[static_cast<size_t>(index)];
}

void HistoryList::clear()
{
    items_.clear();
    current_ = -1;
    text_.clear();
}

// The first item after index `after` equal to the text in any letter case,
// going round to the top; -1 when none.
int HistoryList::findExact(const std::string& text, int after) const
{
    const int count = static_cast<int>(items_.size());
    for (int i = 1; i <= count; ++i) {
        // The search starts just past `after` and looks at that index last. An `after` of -1
        // starts at item 0; with 3 items, an `after` of 0 visits 1, 2, 0.
        const int at = (after + i) % count;
        if (sameIgnoringCase(items_[static_cast<size_t>(at)], text))
            return at;
    }
    return -1;
}

std::string HistoryList::load()
{
    std::string last;
    for (int n = 0; n < max_; ++n) {
        last = profileGetString(section_.c_str(), entryKey(n).c_str(), "");
        if (last.empty())
            break;
        // A skipped path still uses up one of the max_ numbers read, so fewer items may be kept.
        if (checkExists_ && !pathExists(last))
            continue;
        items_.push_back(last);
    }
    if (saveCurrent_) {
        last = profileGetString(section_.c_str(), currentEntryKey().c_str(), "");
        if (!last.empty()) {
            // The stored text may have no matching item, for instance when its path was left out
            // above; it then becomes plain edit text.
            const int at = items_.empty() ? -1 : findExact(last, -1);
            if (at >= 0)
                select(at);
            else {
                current_ = -1;
                text_ = last;
            }
        }
    }
    return last;
}

int HistoryList::add(const std::string& text)
{
    if (section_.empty() || prefix_.empty()) {
        items_.push_back(text);
        return static_cast<int>(items_.size()) - 1;
    }
    const std::string entry = trimmed(text);
    if (entry.empty())
        return -1;
    items_.insert(items_.begin(), entry);
    // The new entry sits at 0 and is visited last, so a result of 0 means there is no older copy.
    // Erasing before the cut below spares the oldest item: with a maximum of 3, adding "b" to A,
    // B, C gives b, A, B, C, then b, A, C.
    const int older = findExact(entry, 0);
    if (older > 0)
        items_.erase(items_.begin() + older);
    if (static_cast<int>(items_.size()) > max_)
        items_.resize(static_cast<size_t>(max_));
    select(items_.empty() ? -1 : 0);
    return items_.empty() ? -1 : 0;
}

void HistoryList::save()
{
    if (section_.empty())
        return;
    // Blank text is not added, but the items and the current entry are still written.
    const std::string entry = trimmed(text_);
    if (!entry.empty())
        add(entry);
    const int count = std::min(static_cast<int>(items_.size()), max_ + 1);
    for (int n = 0; n < count; ++n)
        profileWriteString(section_.c_str(), entryKey(n).c_str(), items_[static_cast<size_t>(n)].c_str());
    // Loading stops at the first empty key, and so does this clean-up. Going from 5 stored entries
    // to 3 deletes numbers 3 and 4 and ends at 5.
    for (int n = count; n <= kLastEntryNumber; ++n) {
        const std::string key = entryKey(n);
        if (profileGetString(section_.c_str(), key.c_str(), "").empty())
            break;
        profileDeleteKey(section_.c_str(), key.c_str());
    }
    if (saveCurrent_)
        profileWriteString(section_.c_str(), currentEntryKey().c_str(), text_.c_str());
}

CHistoryCombo::CHistoryCombo(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // The history decides the order; Enter in the edit field adds nothing.
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
}

void CHistoryCombo::pullText()
{
    history_.setText(currentText().toStdString());
}

void CHistoryCombo::showHistory()
{
    // Clearing and refilling would otherwise emit index and text signals for states that exist
    // only during the rebuild.
    const QSignalBlocker quiet(this);
    QComboBox::clear();
    for (const std::string& item : history_.items())
        addItem(QString::fromStdString(item));
    if (history_.currentIndex() >= 0)
        setCurrentIndex(history_.currentIndex());
    else {
        // Filling an empty combo box selects its first row, so the selection is removed here. This
        // also empties the edit field, so the text must be set afterwards.
        setCurrentIndex(-1);
        setEditText(QString::fromStdString(history_.text()));
    }
}

void CHistoryCombo::SetMaxHistoryItems(int maxItems)
{
    pullText();
    history_.setMaxItems(maxItems);
    showHistory();
}

QString CHistoryCombo::LoadHistory(
    const std::string& section, const std::string& prefix, bool saveCurrent, const std::string& currentKey)
{
    history_.setSection(section);
    history_.setPrefix(prefix);
    history_.setSaveCurrent(saveCurrent);
    history_.setCurrentKey(currentKey);
    pullText();
    const std::string last = history_.load();
    showHistory();
    return QString::fromStdString(last);
}

void CHistoryCombo::SaveHistory()
{
    // The rebuild in showHistory replaces the edit field, so typed text must reach the list first
    // or it would be lost.
    pullText();
    history_.save();
    showHistory();
}

int CHistoryCombo::AddToHistory(const QString& text)
{
    pullText();
    const int at = history_.add(text.toStdString());
    showHistory();
    return at;
}

void CHistoryCombo::OnDropDown()
{
    setMaxVisibleItems(visibleItems_);
}

void CHistoryCombo::showPopup()
{
    OnDropDown();
    QComboBox::showPopup();
}
