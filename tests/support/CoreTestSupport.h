#pragma once
// What the tests of the core share: they link no widgets and run without a
// display, under the start-up of a program without windows.
#include "support/Fixtures.h"

namespace testing {

// Starts the process the way the tool's programs without windows start
// (Bibl::CoreStartup), with the per-user folder in a fresh temporary
// folder; then runs the QtTest object.
int runCoreTests(QObject& test, int argc, char** argv);

} // namespace testing

#define LACZIB_TEST_MAIN(TestClass) LACZIB_TEST_MAIN_WITH(testing::runCoreTests, TestClass)
