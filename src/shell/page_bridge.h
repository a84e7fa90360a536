#pragma once
// The page bridge: carries the page's command calls to the command handler
// and every answer and channel message back. Calls arrive on the GTK main
// thread; answers and channel messages may be produced on any thread and
// are queued, in order, back to the main thread before touching WebKit.

#include "core/host.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::shell {

class BridgeOutbox;

class PageBridge {
public:
    // Takes the call; returns whether it knew the name. A call it did not
    // take is rejected as not found.
    using Handler = std::function<bool(core::CommandCall&)>;

    // Installs the bridge script and the message handler on `manager`.
    // Only pages of `own_scheme` get the script or have their calls served.
    PageBridge(WebKitUserContentManager* manager, std::string own_scheme, Handler handler);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // The view whose page the channel messages go to.
    void attach(WebKitWebView* view) { m_view = view; }

private:
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::vector<std::uint64_t> channels;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope);

    friend class BridgeOutbox;
    void deliver(std::uint64_t channel, std::uint64_t seq, const std::string& json);
    void answer(std::uint64_t call, bool ok, const std::string& text);

    WebKitUserContentManager* m_manager;  // main thread only, as is all below
    WebKitWebView* m_view = nullptr;
    std::string m_scheme;
    Handler m_handler;
    gulong m_signal = 0;
    std::shared_ptr<BridgeOutbox> m_outbox;
    std::uint64_t m_next_call = 1;
    std::map<std::uint64_t, Pending> m_pending;
    std::map<std::uint64_t, std::uint64_t> m_sent;  // channel id -> messages passed to the page
};

}  // namespace tavrin::shell
