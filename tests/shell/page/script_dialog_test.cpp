// The page's confirmation and alert dialogs as GTK dialogs of the window,
// under the test display: modal over the window, the page's text as plain
// text, and the page's script getting the user's answer.

#include "page_harness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using testing::k_ui_wait_seconds;
using testing::spin_until;
using testing::with_loaded_page;

// A script started in the page whose answer arrives later, as JSON text.
// The page's script stops at its dialog, so the test must not wait for it
// before it has answered the dialog.
class PendingScript {
public:
    PendingScript(WebKitWebView* view, std::string const& function_body)
        : m_result(std::make_shared<std::optional<std::string>>())
    {
        webkit_web_view_call_async_javascript_function(
            view, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                std::unique_ptr<Slot> const slot(static_cast<Slot*>(data));
                JSCValue* value
                    = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
                gchar* json = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
                **slot = json != nullptr ? json : "error";
                g_free(json);
                if (value != nullptr) {
                    g_object_unref(value);
                }
            },
            new Slot(m_result));
    }

    [[nodiscard]] std::optional<std::string> answer() const
    {
        spin_until([&] { return m_result->has_value(); }, k_ui_wait_seconds);
        return *m_result;
    }
    [[nodiscard]] bool answered() const
    {
        return m_result->has_value();
    }

private:
    using Slot = std::shared_ptr<std::optional<std::string>>;
    Slot m_result;
};

// The one message dialog open over `window`, once it has appeared.
GtkMessageDialog* dialog_over(GtkWindow* window)
{
    GtkMessageDialog* found = nullptr;
    spin_until(
        [&] {
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item != nullptr; item = item->next) {
                if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))
                    && gtk_window_get_transient_for(GTK_WINDOW(item->data)) == window) {
                    found = GTK_MESSAGE_DIALOG(item->data);
                }
            }
            g_list_free(toplevels);
            return found != nullptr;
        },
        k_ui_wait_seconds);
    return found;
}

std::string text_of(GtkMessageDialog* dialog)
{
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

bool uses_markup(GtkMessageDialog* dialog)
{
    gboolean markup = TRUE;
    g_object_get(dialog, "use-markup", &markup, nullptr);
    return markup != FALSE;
}

TEST(ScriptDialogs, AConfirmationIsAModalDialogOfTheWindowAndThePageGetsTheAnswer)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        // Text a page may put in a question, mail included: never markup, never a format.
        std::string const question = "Send this message to <b>a%s@example.com</b> & co?";
        for (auto const& [response, expected] : { std::pair { GTK_RESPONSE_OK, "true" },
                 { GTK_RESPONSE_CANCEL, "false" }, { GTK_RESPONSE_DELETE_EVENT, "false" } }) {
            PendingScript const confirmed(app.main_view(), "return confirm('" + question + "');");
            GtkMessageDialog* dialog = dialog_over(app.main_window());
            ASSERT_NE(dialog, nullptr) << "no dialog over the window";
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "TAVRIN/mail");
            EXPECT_EQ(text_of(dialog), question);
            EXPECT_FALSE(uses_markup(dialog));
            // The page's script waits for the user.
            EXPECT_FALSE(confirmed.answered());
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            EXPECT_EQ(confirmed.answer(), expected);
        }
    });
}

TEST(ScriptDialogs, AnAlertWaitsForItsOneButton)
{
    with_loaded_page(nullptr, [](DesktopApp& app) {
        PendingScript const alerted(app.main_view(), "alert('Saved.'); return 'after';");
        GtkMessageDialog* dialog = dialog_over(app.main_window());
        ASSERT_NE(dialog, nullptr) << "no dialog over the window";
        EXPECT_EQ(text_of(dialog), "Saved.");
        EXPECT_FALSE(alerted.answered());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        EXPECT_EQ(alerted.answer(), "\"after\"");
    });
}

} // namespace
} // namespace tavrin::shell
