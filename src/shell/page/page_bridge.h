#pragma once
// The page bridge: carries the page's command calls to the command handler
// and every answer and channel message back. Calls arrive on the GTK main
// thread; answers and channel messages may be produced on any thread and
// are queued, in order, back to the main thread before touching WebKit.

#include "base/glib_owned.h"
#include "host/command_call.h"
#include "shell/permissions/call_authority.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

class BridgeOutbox;

// A channel as the bridge tracks it: the page's own number for it, within
// the document (counted from one per load) that made it.
struct ChannelKey {
    std::uint64_t page = 0;
    std::uint64_t id = 0;
    friend auto operator<=>(ChannelKey const&, ChannelKey const&) = default;
};

class PageBridge {
public:
    // Takes the call from the page of `source`; returns whether it knew the
    // name. A call it did not take is rejected as not found.
    using Handler = std::function<bool(host::CommandCall&, CallSource source)>;

    // Installs the bridge script and the message handler on `manager`.
    // Only the top document of one of `own_pages` (exact addresses) gets
    // the script; a call is served only when it carries the script's page
    // key and the view shows one of those pages. Any other document, a
    // frame inside the page included, may find the message handler but
    // gets no answer from the core.
    PageBridge(WebKitUserContentManager* manager, std::vector<std::string> own_pages, Handler handler);
    ~PageBridge();
    PageBridge(PageBridge const&) = delete;
    PageBridge& operator=(PageBridge const&) = delete;

    // The view whose page the channel messages go to, and the name of its
    // window; null when it is gone.
    void attach(WebKitWebView* view, std::string window = {});

private:
    using PendingReply = base::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
    struct Pending {
        PendingReply reply;
        base::GObjectPtr<JSCContext> context;
        std::vector<ChannelKey> channels;
    };

    static gboolean on_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    [[nodiscard]] bool from_own_page(JSCValue* message) const;
    void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, std::string const& envelope);

    friend class BridgeOutbox;
    void deliver(ChannelKey channel, std::uint64_t seq, std::string const& json);
    void answer(std::uint64_t call, bool ok, std::string const& text);

    WebKitUserContentManager* m_manager; // main thread only, as is all below
    WebKitWebView* m_view = nullptr;
    std::string m_window; // the name of m_view's window
    std::vector<std::string> m_own_pages;
    std::string m_page_key; // random per bridge; known only to the script
    Handler m_handler;
    gulong m_signal = 0;
    gulong m_load_signal = 0; // on m_view
    std::uint64_t m_page = 0; // counts documents committed in m_view
    std::shared_ptr<BridgeOutbox> m_outbox;
    std::uint64_t m_next_call = 1;
    std::map<std::uint64_t, Pending> m_pending;
    std::map<ChannelKey, std::uint64_t> m_sent; // messages passed to the current page
};

} // namespace tavrin::shell
