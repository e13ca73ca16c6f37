/*
 * Answers boxes without a user and passes the program's end on to the os layer.
 */
#include "console/core/headless_view.h"

#include "os/program_end.h"

namespace console {

MessageButton HeadlessView::showMessage(const Message& message) {
    // The order decides: a box offering both gets No.
    for (const MessageButton cautious : {MessageButton::No, MessageButton::Cancel}) {
        if (message.buttons.testFlag(cautious))
            return cautious;
    }
    return MessageButton::Ok;
}

void HeadlessView::endProgram() {
    os::requestProgramEnd();
}

} // namespace console
