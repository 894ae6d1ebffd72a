/*
 * Shows the changes recorded in a document as rows of date, user and pages, with a line below
 * naming the application that last modified it. The constructor builds the widgets and then has
 * OnInitDialog fill them. Text from the document is converted to QString and cut to a fixed number
 * of characters on the way. Without a document or a change list, a single row with a message
 * stands in for the records.
 */
#include "windows/source/quarn/changelog.h"

#include "ipdocinfo.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/strres.h"
#include "windows/source/utils/winutils.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

// Counts a surrogate pair as one character, so the cut never falls inside it. A letter, an emoji
// and a letter take four units; a limit of 2 keeps the first three. A zero or negative limit gives
// a null string.
QString cutAtCharacters(const QString& text, int max)
{
    if (max <= 0)
        return QString();
    int units = 0;
    int chars = 0;
    while (units < text.size() && chars < max) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++chars;
    }
    return text.left(units);
}

namespace {

QString changeLogString(int id)
{
    return QString::fromStdString(loadStringResource(id));
}

// An Info entry as text: null when absent ("(Unknown)" when the document has
// no usable Info dictionary).
QString changeLogInfoEntry(IPDoc* doc, const char* key)
{
    IChar* text = ipDocGetInfoStr(doc, key);
    if (!text)
        return QString();
    // The text is copied before its buffer is released; the buffer belongs to the caller and goes
    // back through free.
    QString out = QString::fromUtf16(text);
    std::free(text);
    return cutAtCharacters(out, CChangeLog::kTextChars);
}

QString changeLogRecordText(void (*get)(char*, IPArray*, int), IPArray* changes, int index)
{
    // One helper serves readers of both text sizes, so the buffer takes the larger. It starts
    // zeroed and its last byte is forced to zero, so strlen stops inside it.
    char buffer[IP_CHANGE_TEXT_SIZE > IP_CHANGE_PAGES_SIZE ? IP_CHANGE_TEXT_SIZE : IP_CHANGE_PAGES_SIZE] = {};
    get(buffer, changes, index);
    buffer[sizeof buffer - 1] = 0;
    // A reader that cut inside a character leaves a partial sequence at the
    // end: drop it rather than show a replacement mark.
    size_t n = std::strlen(buffer);
    // Steps back over UTF-8 continuation bytes, so that lead - 1 is the index of the last
    // character's first byte.
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(buffer[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(buffer[lead - 1]);
        // The first byte tells the length of the sequence. If the text ends in E2 82, three bytes
        // are needed and two are there, so the string is ended at E2.
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (n - (lead - 1) < need)
            buffer[lead - 1] = 0;
    }
    return cutAtCharacters(QString::fromUtf8(buffer), CChangeLog::kTextChars);
}

} // namespace

CChangeLog::CChangeLog(IPDoc* document, QWidget* parent)
    : QDialog(parent)
    , m_pdf(document)
{
    setWindowTitle(QStringLiteral("Change Log"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Date, user name and pages changed using Quarn 2 or later"), this);
    layout->addWidget(intro);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1207"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    m_label1520 = new QLabel(QStringLiteral("Last modified using:"), this);
    m_label1635 = new QLabel(this);
    // The label shows strings taken from the document; as plain text, any markup in them is shown
    // literally.
    m_label1635->setTextFormat(Qt::PlainText);
    m_label1635->setObjectName(QStringLiteral("1635"));
    row->addWidget(m_label1520);
    row->addWidget(m_label1635, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_help, &QPushButton::clicked, this, &CChangeLog::OnHelp);
    layout->addWidget(buttons);
    // Comes last because it fills the list and labels made above.
    OnInitDialog();
}

void CChangeLog::OnInitDialog()
{
    ensureProductName();
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({changeLogString(342), changeLogString(343), changeLogString(150)});
    m_list->header()->setDefaultAlignment(Qt::AlignCenter);
    // The date column is right aligned like its rows, against the centred default.
    m_list->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    m_list->setColumnWidth(0, 160);
    m_list->setColumnWidth(1, 100);
    m_list->setColumnWidth(2, 80);

    // A null name, from a missing document or entry, hides the whole line.
    const QString name = m_pdf ? changeLogInfoEntry(m_pdf, "OLKAppName") : QString();
    if (!name.isNull()) {
        // The three values are put in together in one pass, so a %2 inside the name is not taken
        // for a placeholder.
        m_label1635->setText(QStringLiteral("%1 %2, %3")
                                 .arg(name, changeLogInfoEntry(m_pdf, "OLKAppVersion"), changeLogInfoEntry(m_pdf, "OLKAppPlatform")));
        m_label1635->show();
        m_label1520->show();
    } else {
        m_label1635->hide();
        m_label1520->hide();
    }

    auto addRow = [this](const QString& date, const QString& user, const QString& pages) {
        auto* item = new QTreeWidgetItem({date, user, pages});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        // The item is created without a parent; adding it hands ownership to the tree.
        m_list->addTopLevelItem(item);
    };
    // Null and empty differ: a null list gives the message row, an empty one leaves the tree
    // without rows.
    IPArray* changes = m_pdf ? ipDocGetChangeList(m_pdf) : nullptr;
    if (changes) {
        const int n = ipArrayGetCount(changes);
        for (int i = 0; i < n; ++i) {
            // A record without a user reads as an empty name; it shows as
            // the reader shows an empty one.
            QString user = changeLogRecordText(ipChangeGetUser, changes, i);
            if (user.isEmpty())
                user = QStringLiteral("(unknown)");
            addRow(changeLogRecordText(ipChangeGetDate, changes, i), user,
                changeLogRecordText(ipChangeGetPagesText, changes, i));
        }
    } else {
        QString never = changeLogString(344);
        // Puts the running product's name into the message in place of the fixed one.
        never.replace(QStringLiteral("Quarn"), QString::fromStdString(getProductName()));
        addRow(never, QString(), QString());
    }
    // No row stays selected.
    connect(m_list, &QTreeWidget::itemSelectionChanged, m_list, [this] {
        // Clearing raises this signal again; the test for an empty selection ends the recursion at
        // the second call.
        if (!m_list->selectedItems().isEmpty())
            m_list->clearSelection();
    });
    restoreDialogPlacement("ChangeLog", this);
}

void CChangeLog::OnHelp()
{
    // Only passes on the topic name; showing the help is up to whoever is connected to the signal.
    emit helpRequested(QStringLiteral("ChangeLog"));
}
