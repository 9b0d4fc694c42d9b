/*
 * Runs the core test objects under the windowless start-up via runTestsUnder.
 */
#include "support/CoreTestSupport.h"

#include "core/common/CoreStartup.h"

namespace testing {

int runCoreTests(QObject& test, int argc, char** argv)
{
    return runTestsUnder<Bibl::CoreStartup>(test, argc, argv);
}

} // namespace testing
