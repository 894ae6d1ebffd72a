// Progress dialogs for long operations: CProgressDialog shows a caption, two
// lines of text and a bar, and keeps a cancel flag that its Cancel button or
// the Escape key sets (the result is then 31); CTembraProgress runs a work
// function modally inside it, the work starting once exec() runs, and ends
// with the work's result.
#pragma once
#include <QDialog>

#include <atomic>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// The result of a cancelled dialog (the libraries' "user cancelled").
constexpr int kProgressCancelledResult = 31;

class CProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CProgressDialog(QWidget* parent = nullptr);
    ~CProgressDialog() override;

    void setCaption(const std::string& text);
    // false for an empty or reversed range.
    bool setRange(int low, int high);
    int rangeLow() const;
    int rangeHigh() const;
    void setPosition(int position);
    int position() const;
    // The percentage field (0..100), with its redraw.
    void SetStatusText(int percentage);
    int percentage() const { return percentage_; }
    // Text item 0 is the upper line, 1 the lower.
    void setItemText(int item, const std::string& text);
    std::string itemText(int item) const;
    void setCancelText(const std::string& text);
    // Past the point where the work can still stop, Cancel is greyed.
    void setCancelEnabled(bool enabled);

    bool IsCancelled() const { return cancelled_.load(); }
    void setCancelled(bool cancelled) { cancelled_.store(cancelled); }
    // Set when a key was pressed in the dialog since the last take (Escape
    // also sets the cancel flag); takeKey returns the key, 0 for none.
    int takeKey();

    // Cancel: sets the flag and the result 31; the work ends the dialog.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lines_[2];
    QProgressBar* bar_;
    QPushButton* cancel_;
    int percentage_ = 0;
    std::atomic<bool> cancelled_ {false};
    std::atomic<int> key_ {0};
};

// The work a CTembraProgress runs: the argument and value given to
// setWorkFunction; its return is the dialog's result.
using TembraProgressWork = int (*)(void* argument, intptr_t value);

class CTembraProgress : public CProgressDialog
{
    Q_OBJECT
public:
    explicit CTembraProgress(QWidget* parent = nullptr);
    void setWorkFunction(TembraProgressWork work, void* argument, intptr_t value = 0);
    // Shows the dialog, runs the work inside the modal loop and returns its
    // result (0 without work).
    int exec() override;

private:
    TembraProgressWork work_ = nullptr;
    void* argument_ = nullptr;
    intptr_t value_ = 0;
};
