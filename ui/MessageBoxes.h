// The program's message boxes: the plain box for its own messages, the
// time-out prompt, and the stop box for failures that escape a handler.
#pragma once

#include <QDialog>
#include <QString>

#include "engine/download_host.h"

class QLabel;

namespace tamrisk {

// Titled with the application title, no icon, one "OK" that is both default
// and cancel button, the text wrapped at half the screen's width, centred
// on the screen.
class TPlainMessageBox : public QDialog {
    Q_OBJECT
public:
    explicit TPlainMessageBox(const QString& text, QWidget* parent = nullptr);
    QString Text() const;

private:
    QLabel* label_;
};

// Shows the text modally; returns when the user has closed the box.
void ShowPlainMessage(const QString& text);

// Retry only when the user pressed Retry; Cancel for every other way out.
PromptAnswer AskRetryOrCancelPrompt();
// Closes every time-out prompt that is open; each returns Cancel.
void CloseRetryOrCancelPrompts();

// A stop-icon box captioned with the application title.
void ShowErrorBox(const QString& text);

}  // namespace tamrisk
