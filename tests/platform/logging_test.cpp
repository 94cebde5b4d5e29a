// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/logging.h"

// The product is silent unless the user asks with QT_LOGGING_RULES.
TEST(Logging, SubsystemCategoriesAreQuietByDefault)
{
    for (const QLoggingCategory* c : { &lcPlatform(), &lcGdi(), &lcMusic(), &lcBrowser(),
             &lcThumbs(), &lcSlideshow(), &lcSettings(), &lcViewer() }) {
        SCOPED_TRACE(c->categoryName());
        EXPECT_FALSE(c->isDebugEnabled());
        EXPECT_FALSE(c->isInfoEnabled());
        EXPECT_TRUE(QByteArray(c->categoryName()).startsWith("karumia."));
    }
}
