#include "ui/TamriskApplication.h"

#include <QFont>
#include <exception>

#include "engine/user_texts.h"
#include "ui/MessageBoxes.h"
#include "version.h"

namespace tamrisk {

TamriskApplication::TamriskApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the program to the user and captions the plain box.
    // No display name is set: Qt would append it to every window caption.
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    setApplicationVersion(QString::fromLatin1(kFileVersion));
    setOrganizationName(QStringLiteral("Tamrisk Aps"));
    setDesktopFileName(QStringLiteral("tamrisk-flash"));
    // The layouts ask for MS Sans Serif 8 pt; where it is missing, prefer a
    // face of similar width so that the captions fit their buttons.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed")});
}

bool TamriskApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowErrorBox(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ShowErrorBox(QString::fromLatin1(texts::kUnexpectedFailure));
    }
    return false;
}

}  // namespace tamrisk
