#include "shell/page/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

namespace {

// The page's dialog stays open, and its script waits, until the GTK dialog
// is gone: answered, or destroyed with the window.
void finish(GtkWidget*, gpointer script_dialog)
{
    webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(script_dialog));
}

void answered(GtkDialog* dialog, gint response, gpointer script_dialog)
{
    auto* page_dialog = static_cast<WebKitScriptDialog*>(script_dialog);
    if (webkit_script_dialog_get_dialog_type(page_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(page_dialog, response == GTK_RESPONSE_OK ? TRUE : FALSE);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* script_dialog, gpointer)
{
    WebKitScriptDialogType const type = webkit_script_dialog_get_dialog_type(script_dialog);
    if (webkit_web_view_is_controlled_by_automation(view)
        || (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)) {
        return FALSE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    bool const confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // NOTE: the text goes in as an argument of "%s", never as the format or
    // as markup: the page's text may quote mail.
    constexpr auto k_flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog = gtk_message_dialog_new(parent, k_flags, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(script_dialog));
    if (parent != nullptr) {
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(parent));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(answered), script_dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(finish), webkit_script_dialog_ref(script_dialog));
    gtk_widget_show(dialog);
    return TRUE;
}

} // namespace

void answer_script_dialogs(WebKitWebView* view)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(show_script_dialog), nullptr);
}

} // namespace tavrin::shell
