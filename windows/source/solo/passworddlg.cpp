/*
 * Builds the password form and ties its OK and Cancel buttons to accept and reject; a caller reads
 * the text after the dialog closes but before destroying it, since destruction empties the edit.
 */
#include "windows/source/solo/passworddlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDlg::PasswordDlg(int attempts, QWidget* parent)
    : QDialog(parent)
    , m_attempts(attempts)
{
    setObjectName("dialog4031");
    setWindowTitle(tr("Password"));
    setModal(true);
    // The dialog is the Qt parent of the layout and widgets and deletes them with itself, so no
    // member needs a delete.
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(tr("A password is required to view this document"), this);
    m_prompt->setObjectName("static-1");
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("edit1302");
    m_edit->setEchoMode(QLineEdit::Password);
    m_retry = new QLabel(tr("Not recognised - please try again"), this);
    m_retry->setObjectName("static1366");
    // Decided once, here: 0 hides the line, 1 or more shows it, and no later call updates it.
    m_retry->setVisible(attempts > 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addWidget(m_retry);
    layout->addWidget(buttons);
    m_edit->setFocus();
}

// The edit still exists here, because Qt deletes child widgets in the base destructor, after this
// body.
PasswordDlg::~PasswordDlg()
{
    // The typed text does not linger in the widget's buffer longer than needed.
    m_edit->clear();
}

void PasswordDlg::setTexts(const QString& caption, const QString& prompt)
{
    if (!caption.isEmpty())
        setWindowTitle(caption);
    if (!prompt.isEmpty())
        m_prompt->setText(prompt);
}

QString PasswordDlg::password() const
{
    return m_edit->text();
}

void PasswordDlg::setPassword(const QString& password)
{
    m_edit->setText(password);
}

void PasswordDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Repeated at each show, so a dialog shown again after focus moved to a button starts in the
    // edit.
    m_edit->setFocus(Qt::OtherFocusReason);
}
