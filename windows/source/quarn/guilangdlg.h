// The user-interface language dialog of the first start: a list of the
// installed languages by their native names; after OK it holds the chosen
// language's tag.
#pragma once
#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QListWidget;

class CGUILangDlg : public QDialog
{
    Q_OBJECT
public:
    // (tag, native name) of each language offered, in order; the first is
    // selected at first.
    explicit CGUILangDlg(
        const std::vector<std::pair<std::string, std::string>>& languages, QWidget* parent = nullptr);
    // The chosen tag after OK ("" before).
    const std::string& chosenTag() const { return m_chosenTag; }
    QListWidget* list() const { return m_list; }

    void accept() override;

private:
    std::vector<std::pair<std::string, std::string>> m_languages;
    QListWidget* m_list = nullptr;
    std::string m_chosenTag;
};
