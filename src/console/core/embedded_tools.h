// The programs that the project builds and the executable carries inside itself as resources,
// to be written out beside it when they are missing. Any thread.
#pragma once

#include <QList>
#include <QString>

struct EmbeddedTool {
    QString fileName;     // the name it is written as in the program folder ("rar")
    QString resourcePath; // where its bytes are among the resources (":/embedded_tools/rar")
};

// Every embedded program, in the order in which they are written out.
QList<EmbeddedTool> embeddedTools();
