// A Qt Test check (QCOMPARE, QVERIFY) that fails inside a helper returns
// from the helper only, and the test would go on with whatever the helper
// left. CHECKED runs a helper and stops the calling test as well when one
// of the helper's checks failed.
#ifndef TESTS_SUPPORT_CHECKED_H
#define TESTS_SUPPORT_CHECKED_H

#include <QTest>

#define CHECKED(helperCall)             \
    do {                                \
        helperCall;                     \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

#endif
