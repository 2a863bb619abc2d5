// The lock indicators of the notepad and the note editor on a real X server: the test locks
// Caps Lock and Num Lock through the server's keyboard extension, as the keys would, and
// reads what each window's status bar shows.
#include "app/shell/BuiltInstallation.h"
#include "notes/UnitBrimNotesMain.h"
#include "notes/UnitFormArticulos.h"
#include "platform/shell/KeyboardLocks.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextEdit>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
// The header names a member "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace {

// Locks or unlocks the modifiers of `mask` on the server's core keyboard.
void LockModifiers(uint8_t mask, bool on) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection());
    xcb_connection_t* x = x11->connection();
    std::free(xcb_xkb_use_extension_reply(x, xcb_xkb_use_extension(x, 1, 0), nullptr));
    xcb_generic_error_t* error = xcb_request_check(
        x, xcb_xkb_latch_lock_state_checked(x, XCB_XKB_ID_USE_CORE_KBD, mask, on ? mask : 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(error, nullptr);
    std::free(error);
}

TEST(KeyboardLocks, TheRichTextWindowsShowTheLocksTheKeyboardHas) {
    BuiltInstallation installation;
    installation.Start("English");
    const auto translate = [&](QWidget* form) { installation.main->TranslateForm(form); };
    TFormBrimNotesMain notepad(installation.main.get(), true, translate);
    TFormArticulos noteEditor(installation.main.get(), installation.main->Connection(), translate);
    const std::pair<QWidget*, QTextEdit*> windows[] = {{&notepad, notepad.GetRichEdit()},
                                                       {&noteEditor, noteEditor.GetRichEdit()}};
    for (const auto& [window, editor] : windows) {
        SCOPED_TRACE(window->metaObject()->className());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* panel = window->findChild<KeyboardLocksPanel*>("KeyboardLocks");
        ASSERT_TRUE(panel);
        LockModifiers(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, false);
        panel->Refresh();
        EXPECT_EQ(panel->Text(), "");

        // Mod2 is Num Lock in the server's default keymap.
        LockModifiers(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, true);
        QTest::keyClick(editor, Qt::Key_CapsLock);   // the key reaches the window after the server
        EXPECT_EQ(panel->Text(), "CAPS NUM");
        LockModifiers(XCB_MOD_MASK_LOCK, false);
        QTest::keyClick(editor, Qt::Key_CapsLock);
        EXPECT_EQ(panel->Text(), "NUM");
        LockModifiers(XCB_MOD_MASK_2, false);
        window->hide();
    }
}

}  // namespace
