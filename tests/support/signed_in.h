#pragma once

#include "support/gui.h"

#include "app/ui/shell/main_window.h"
#include "app/ui/widgets/toast_host.h"

// A window on the sign-in screen, signed in by password ("secret1", as the fixtures make users).
struct SignedIn
{
    SignedIn(TempHost& t, const QString& username) : window(t.host())
    {
        window.resize(1366, 900);
        window.show();
        QTRY_VERIFY(gui::showing(window, QStringLiteral("signInPage")));
        gui::type(window, QStringLiteral("usernameField"), username);
        gui::type(window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(window, QStringLiteral("signInButton"));
        QTRY_VERIFY(window.shell() != nullptr);
    }
    bool toasted(const QString& text) { return window.toasts().messages().contains(text); }

    kovira::MainWindow window;
};
