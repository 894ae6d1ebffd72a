// The small modal dialog that asks for a document's password: the prompt, a
// password edit (1302) and the "Not recognised - please try again" line
// (1366), which shows from the second attempt on. Callers may replace the
// caption and the prompt; the password never leaves the dialog but through
// password().
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class PasswordDlg : public QDialog
{
    Q_OBJECT
public:
    // attempts: how many wrong passwords came before this prompt.
    explicit PasswordDlg(int attempts, QWidget* parent = nullptr);
    ~PasswordDlg() override;

    // Texts replacing the caption and the prompt; an empty one keeps the
    // dialog's own.
    void setTexts(const QString& caption, const QString& prompt);
    QString password() const;
    void setPassword(const QString& password);
    int attempts() const { return m_attempts; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_attempts;
    QLabel* m_prompt;
    QLineEdit* m_edit;
    QLabel* m_retry;
};
