#include "windows/source/quarn/progressdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CProgressDialog::CProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    for (QLabel*& line : lines_) {
        line = new QLabel(this);
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
    }
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    // Return or Enter must not press Cancel: only the button itself or
    // Escape cancel.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);
    layout->addWidget(buttons);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDialog::reject);
    // Keys pressed anywhere in the dialog, the bar and button included.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

CProgressDialog::~CProgressDialog() = default;

void CProgressDialog::setCaption(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

bool CProgressDialog::setRange(int low, int high)
{
    if (high <= low)
        return false;
    bar_->setRange(low, high);
    return true;
}

int CProgressDialog::rangeLow() const
{
    return bar_->minimum();
}

int CProgressDialog::rangeHigh() const
{
    return bar_->maximum();
}

void CProgressDialog::setPosition(int position)
{
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
}

int CProgressDialog::position() const
{
    return bar_->value();
}

void CProgressDialog::SetStatusText(int percentage)
{
    percentage_ = std::clamp(percentage, 0, 100);
    long span = static_cast<long>(bar_->maximum()) - bar_->minimum();
    setPosition(bar_->minimum() + static_cast<int>((span * percentage_ + 50) / 100));
    bar_->repaint();
}

void CProgressDialog::setItemText(int item, const std::string& text)
{
    if (item < 0 || item > 1)
        return;
    lines_[item]->setText(QString::fromStdString(text));
}

std::string CProgressDialog::itemText(int item) const
{
    if (item < 0 || item > 1)
        return {};
    return lines_[item]->text().toStdString();
}

void CProgressDialog::setCancelText(const std::string& text)
{
    cancel_->setText(QString::fromStdString(text));
}

void CProgressDialog::setCancelEnabled(bool enabled)
{
    cancel_->setEnabled(enabled);
}

int CProgressDialog::takeKey()
{
    return key_.exchange(0);
}

void CProgressDialog::reject()
{
    // Cancel only asks: the work sees the flag at its next cancel test and
    // ends through its own failure path, which closes the dialog.
    cancelled_.store(true);
    setResult(kProgressCancelledResult);
}

bool CProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        key_.store(key);
        if (key == Qt::Key_Escape) {
            cancelled_.store(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

CTembraProgress::CTembraProgress(QWidget* parent)
    : CProgressDialog(parent)
{ }

void CTembraProgress::setWorkFunction(TembraProgressWork work, void* argument, intptr_t value)
{
    work_ = work;
    argument_ = argument;
    value_ = value;
}

int CTembraProgress::exec()
{
    int result = 0;
    // The work starts from inside the modal loop, so the dialog is up and
    // answers its Cancel button while the work tests for cancel.
    QTimer::singleShot(0, this, [this, &result] {
        result = work_ ? work_(argument_, value_) : 0;
        done(result);
    });
    QDialog::exec();
    return result;
}
