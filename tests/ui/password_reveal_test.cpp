// A password shown in clear while Ctrl is held can be read, not taken: copy, cut and the
// context menu do nothing then, and it hides when its window stops being the active one.
#include "ui/shell/CPasswordEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTest>
#include <QVBoxLayout>

namespace {

TEST(PasswordReveal, CopyCutAndContextMenuDoNothingWhileShownInClear) {
    QWidget window;
    auto* edit = new CPasswordEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    edit->setText(QStringLiteral("topsecret1"));
    EXPECT_FALSE(edit->dragEnabled());
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(edit->revealed());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(edit->text(), QStringLiteral("topsecret1"));
    // Each click above pressed and released Ctrl around its key; hold it again.
    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(edit->revealed());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::keyRelease(edit, Qt::Key_Control);
    EXPECT_FALSE(edit->revealed());
}

TEST(PasswordReveal, DeactivatingTheWindowHidesTheText) {
    QWidget window;
    auto* edit = new CPasswordEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    edit->setText(QStringLiteral("abc"));
    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(edit->revealed());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    EXPECT_FALSE(edit->revealed());
}

}  // namespace
