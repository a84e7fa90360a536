#pragma once
// The page's alert and confirmation dialogs as GTK dialogs of the window:
// modal, over the window, with the page's text shown as plain text. While
// the view is driven by a browser-automation session WebKit's own dialogs
// stay, since only those can be accepted or dismissed by the session.

typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::shell {

// Answers the script dialogs of `view` from now on; the view must be inside
// its window when a dialog opens.
void answer_script_dialogs(WebKitWebView* view);

} // namespace tavrin::shell
