// The journeys' program: the toolkit's application object as the host
// program makes it, before any widget or browser.
#include "JourneyFixture.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    brevant::journey::JourneyFixture::stopPrograms();
    return result;
}
