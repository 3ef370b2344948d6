#include "ui/ProgramResources.h"

#include <QString>

// Outside any namespace, as Q_INIT_RESOURCE requires. A resource file in a
// static library is dropped by the linker unless something refers to it.
static void InitTamriskResources() {
    Q_INIT_RESOURCE(tamrisk);
}

namespace tamrisk {

void InitProgramResources() {
    static const bool done = (InitTamriskResources(), true);
    (void)done;
}

QIcon ProgramIcon() {
    InitProgramResources();
    return QIcon(QString::fromLatin1(kProgramIcon));
}

}  // namespace tamrisk
