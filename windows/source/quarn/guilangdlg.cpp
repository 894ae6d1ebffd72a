/*
 * Lists the languages by their display names and, on OK, stores the tag of the current row. The
 * rows show the second member of each pair while accept reads the first, so the rows and
 * m_languages must stay in the same order.
 */
#include "windows/source/quarn/guilangdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

CGUILangDlg::CGUILangDlg(const std::vector<std::pair<std::string, std::string>>& languages, QWidget* parent)
    : QDialog(parent)
    , m_languages(languages)
{
    // Shown before any string table is chosen: the texts are the built-in
    // language's.
    setWindowTitle("Language");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Choose the language of the user interface:", this));
    m_list = new QListWidget(this);
    for (const auto& language : m_languages)
        m_list->addItem(QString::fromStdString(language.second));
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // accept is virtual, so a double click, like OK, ends in the override below and stores the tag
    // before closing.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void CGUILangDlg::accept()
{
    // Without a current row, as with an empty language list, the dialog stays open.
    int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_languages.size()))
        return;
    m_chosenTag = m_languages[static_cast<size_t>(row)].first;
    QDialog::accept();
}
