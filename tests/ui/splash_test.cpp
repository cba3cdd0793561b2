// The splash window: its minimum time on the injected clock, and that nothing the user
// does over it closes it.
#include "core/ui_hooks.h"
#include "tests/ui/ui_test_util.h"
#include "ui/shell/CSplashWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

constexpr Timestamp kMs = 10000;  // 100 ns ticks per millisecond

TEST(SplashWnd, MinimumTimeIsCountedOnTheClockFromTheMomentItShows) {
    uitest::FixedClock clock;
    clock.time = 1000000 * kMs;
    CSplashWnd splash(clock);
    EXPECT_EQ(splash.remaining_ms(3000), 0);  // not shown yet: nothing to wait for
    ASSERT_TRUE(splash.create(nullptr));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.shown_at(), clock.time);
    EXPECT_EQ(splash.size(), QSize(400, 300));
    EXPECT_EQ(splash.version_text(), QStringLiteral("Cofferette  Version 2.0.10"));
    struct Case {
        Timestamp elapsed_ms;
        qint64 minimum_ms;
        qint64 remaining;
    };
    const Case cases[] = {
        {0, 3000, 3000}, {999, 1000, 1}, {1000, 1000, 0}, {2500, 3000, 500}, {5000, 3000, 0}};
    for (const Case& c : cases) {
        clock.time = splash.shown_at() + c.elapsed_ms * kMs;
        EXPECT_EQ(splash.remaining_ms(c.minimum_ms), c.remaining) << c.elapsed_ms;
    }
    // Start-up that took longer than the minimum goes on at once.
    clock.time = splash.shown_at() + 3001 * kMs;
    splash.wait(3000);
    uitest::grab_to_png(&splash, QStringLiteral("splash"));
    splash.remove();
    EXPECT_FALSE(splash.isVisible());
}

TEST(SplashWnd, WaitingKeepsEventsFlowingAndClicksOrCloseDoNothing) {
    uitest::FixedClock clock;
    clock.time = 5 * kMs;
    CSplashWnd splash(clock);
    ASSERT_TRUE(splash.create(nullptr));
    EXPECT_EQ(splash.cursor().shape(), Qt::WaitCursor);
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_FALSE(splash.close());
    EXPECT_TRUE(splash.isVisible());
    // 30 ms left on the clock: a timer posted meanwhile still fires during the wait.
    clock.time = splash.shown_at() + 970 * kMs;
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    splash.wait(1000);
    EXPECT_TRUE(fired);
    splash.remove();
    EXPECT_FALSE(splash.isVisible());
}

// Questions asked while the splash is up (a container that cannot be reached, then whether
// to remove it) stand in front of it: it stays away while any of them is open, comes back
// when the last has closed, and its minimum time runs on meanwhile.
TEST(SplashWnd, StepsAsideWhileAQuestionIsOpenAndKeepsItsTime) {
    uitest::FixedClock clock;
    clock.time = 7 * kMs;
    CSplashWnd splash(clock);
    ASSERT_TRUE(splash.create(nullptr));
    const Timestamp shown = splash.shown_at();
    std::vector<bool> splash_visible_at_question;
    int answered = 0;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        splash_visible_at_question.push_back(splash.isVisible());
        clock.time += 1000 * kMs;
        box->done(QMessageBox::Ignore);
        ++answered;
    });
    answerer.start();
    // Two questions in a row, as the start asks them, with nothing but their own events
    // between them.
    EXPECT_EQ(exec_message_box(nullptr, QStringLiteral("Cofferette"), QStringLiteral("first"),
                               MB_ABORTRETRYIGNORE | MB_ICONWARNING),
              ID_IGNORE);
    EXPECT_EQ(exec_message_box(nullptr, QStringLiteral("Cofferette"), QStringLiteral("second"),
                               MB_YESNO | MB_ICONWARNING),
              ID_IGNORE);
    answerer.stop();
    ASSERT_EQ(answered, 2);
    EXPECT_EQ(splash_visible_at_question, (std::vector<bool>{false, false}));
    QTest::qWait(20);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.shown_at(), shown);
    // Two seconds went by while the questions were open: one is left of three.
    EXPECT_EQ(splash.remaining_ms(3000), 1000);
    splash.remove();
    EXPECT_FALSE(splash.isVisible());
}

}  // namespace
