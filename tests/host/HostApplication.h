#pragma once

// The one application object the in-process host tests share. WebEngine
// views in the hosted form need shared GL contexts, set before it exists.

#include <QApplication>

namespace brevant::test {

inline void EnsureHostApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = { name, nullptr };
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

} // namespace brevant::test
