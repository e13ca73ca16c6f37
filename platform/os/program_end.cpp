#include "os/program_end.h"

#include <QCoreApplication>
#include <memory>

namespace os {
namespace {

// Posts the end request again and again until the program's main loop has taken it; later loops
// (after the main loop) are left alone.
void postEndRequest(const std::shared_ptr<bool>& mainLoopEnded) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [mainLoopEnded] {
            if (*mainLoopEnded)
                return;
            QCoreApplication::exit(0);
            postEndRequest(mainLoopEnded);
        },
        Qt::QueuedConnection);
}

} // namespace

void requestProgramEnd() {
    auto mainLoopEnded = std::make_shared<bool>(false);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [mainLoopEnded] { *mainLoopEnded = true; });
    postEndRequest(mainLoopEnded);
}

} // namespace os
