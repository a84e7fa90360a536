/*
 * Builds a modal error dialog with no parent window, holding the failure's message, the data
 * folder as secondary text when it is known, and the given title and icons. The dialog is tied to
 * the application so the application keeps running, and any response destroys it and quits the
 * application.
 */
#include "shell/start_failure_dialog.h"

#include <gtk/gtk.h>

namespace tavrin::shell {

void show_start_failure(GtkApplication* application, StartFailure const& failure, GList* icons)
{
    // The message goes through "%s", so any '%' characters in it are shown as they are.
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", failure.message.c_str());
    if (failure.data_folder) {
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog), "Data folder: %s", failure.data_folder->c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), failure.title.c_str());
    if (icons != nullptr) {
        gtk_window_set_icon_list(GTK_WINDOW(dialog), icons);
    }
    gtk_window_set_application(GTK_WINDOW(dialog), application);
    // The unary + turns the capture-free lambda into a plain function pointer for G_CALLBACK. The
    // response id is ignored, so every way of closing the dialog quits.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* closing, gint, gpointer owner) {
        gtk_widget_destroy(GTK_WIDGET(closing));
        g_application_quit(G_APPLICATION(owner));
    }),
        application);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace tavrin::shell
