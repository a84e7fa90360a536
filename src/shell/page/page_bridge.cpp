#include "shell/page/page_bridge.h"

#include "base/glib_owned.h"
#include "base/log.h"
#include "base/secret_string.h"
#include "base/sys.h"
#include "host/command_failure.h"
#include "shell/page/bridge_script.h"
#include "shell/page/page_scheme.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::shell {

namespace {

using Json = nlohmann::json;

std::string to_text(Json const& value)
{
    // Texts from mail may hold broken UTF-8; they must still reach the page.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

enum class PropertyFault { Missing, TooLarge };

// The text of a string property, at most `limit` bytes of UTF-8. A longer
// one is refused by its length alone, before a byte of it is copied out of
// the script engine: UTF-8 takes at least one byte for each UTF-16 unit.
std::expected<std::string, PropertyFault> string_property(JSCValue* object, char const* name, std::size_t limit)
{
    base::GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) {
        return std::unexpected(PropertyFault::Missing);
    }
    base::GObjectPtr<JSCValue> length(jsc_value_object_get_property(value.get(), "length"));
    if (!length || !jsc_value_is_number(length.get())
        || jsc_value_to_double(length.get()) > static_cast<double>(limit)) {
        return std::unexpected(PropertyFault::TooLarge);
    }
    // With its length: a NUL inside the text must not cut it short, or a
    // longer name would pass for the command it begins with.
    base::GBytesPtr const bytes(jsc_value_to_string_as_bytes(value.get()));
    if (!bytes) {
        return std::unexpected(PropertyFault::Missing);
    }
    gsize size = 0;
    auto const* data = static_cast<char const*>(g_bytes_get_data(bytes.get(), &size));
    std::optional<std::string> text;
    if (size <= limit) {
        text.emplace(data, size);
    }
    // The bytes are this copy's alone and the text may be a password (the
    // arguments of connect): leave it only in the string returned.
    base::wipe_bytes(const_cast<char*>(data), size);
    if (!text) {
        return std::unexpected(PropertyFault::TooLarge);
    }
    return std::move(*text);
}

// Zeroes every string in the tree before it is freed: the page's arguments
// may carry a password. Walked with a list of its own, as deep as the page
// nests it.
void wipe_strings(Json& tree)
{
    std::vector<Json*> left { &tree };
    while (!left.empty()) {
        Json* value = left.back();
        left.pop_back();
        if (value->is_string()) {
            base::wipe_string(value->get_ref<std::string&>());
        } else if (value->is_structured()) {
            for (auto& child : *value) {
                left.push_back(&child);
            }
        }
    }
}

std::string failure_envelope(std::string const& text)
{
    return to_text(Json { { "ok", false }, { "error", text }, { "channels", Json::object() } });
}

// 128 bits from the system's random source, as hexadecimal digits.
std::string new_page_key()
{
    constexpr std::size_t k_key_bytes = 16;
    std::array<unsigned char, k_key_bytes> bytes {};
    if (!base::sys::fill_random(bytes)) {
        // Without a key no call could ever be served: a broken system, not a state to run on.
        std::abort();
    }
    std::string key;
    for (unsigned char const byte : bytes) {
        constexpr std::string_view k_digits = "0123456789abcdef";
        key += k_digits[byte >> 4];
        key += k_digits[byte & 0x0f];
    }
    return key;
}

// Compares in time independent of where the texts differ.
bool same_key(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

} // namespace

// Answers and channel messages on their way to the main thread. Filled from
// any thread; drained, in order, by one idle callback at a time.
class BridgeOutbox : public std::enable_shared_from_this<BridgeOutbox> {
public:
    struct Event {
        bool is_answer;
        std::uint64_t call; // answers only
        ChannelKey channel; // messages only
        std::uint64_t seq;
        bool ok;
        std::string text;
    };

    bool post(Event event)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        if (!event.is_answer) {
            event.seq = m_next_seq[event.channel]++;
        }
        m_events.push_back(std::move(event));
        if (!m_scheduled) {
            m_scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, &BridgeOutbox::drain,
                new std::shared_ptr<BridgeOutbox>(shared_from_this()),
                [](gpointer data) { delete static_cast<std::shared_ptr<BridgeOutbox>*>(data); });
        }
        return true;
    }

    // Main thread: the bridge is going away; later posts are refused.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_bridge = nullptr;
        m_events.clear();
    }

    void open(PageBridge* bridge)
    {
        m_bridge = bridge;
    }

private:
    static gboolean drain(gpointer data)
    {
        auto const& self = *static_cast<std::shared_ptr<BridgeOutbox>*>(data);
        std::deque<Event> events;
        PageBridge* bridge = nullptr;
        {
            std::lock_guard lock(self->m_mutex);
            events.swap(self->m_events);
            self->m_scheduled = false;
            bridge = self->m_bridge;
        }
        for (Event const& event : events) {
            if (bridge == nullptr) {
                break;
            }
            if (event.is_answer) {
                bridge->answer(event.call, event.ok, event.text);
            } else {
                bridge->deliver(event.channel, event.seq, event.text);
            }
        }
        return G_SOURCE_REMOVE;
    }

    std::mutex m_mutex;
    std::deque<Event> m_events;
    std::map<ChannelKey, std::uint64_t> m_next_seq;
    bool m_scheduled = false;
    bool m_closed = false;
    PageBridge* m_bridge = nullptr; // read under the mutex, used on the main thread
};

namespace {

class BridgeChannel final : public host::ProgressChannel {
public:
    BridgeChannel(std::shared_ptr<BridgeOutbox> outbox, ChannelKey key)
        : m_outbox(std::move(outbox))
        , m_key(key)
    {
    }

    bool send(std::string json) override
    {
        return m_outbox->post({ false, 0, m_key, 0, true, std::move(json) });
    }

private:
    std::shared_ptr<BridgeOutbox> m_outbox;
    ChannelKey m_key;
};

class BridgeAnswer final : public host::CallAnswer {
public:
    BridgeAnswer(std::shared_ptr<BridgeOutbox> outbox, std::uint64_t call, std::map<std::string, ChannelKey> channels)
        : m_outbox(std::move(outbox))
        , m_call(call)
        , m_channels(std::move(channels))
    {
    }

    void resolve(std::string json) override
    {
        m_outbox->post({ true, m_call, {}, 0, true, std::move(json) });
    }
    void reject(std::string text) override
    {
        m_outbox->post({ true, m_call, {}, 0, false, std::move(text) });
    }

    [[nodiscard]] std::shared_ptr<host::ProgressChannel> channel(std::string_view key) const override
    {
        auto const found = m_channels.find(std::string(key));
        if (found == m_channels.end()) {
            return nullptr;
        }
        return std::make_shared<BridgeChannel>(m_outbox, found->second);
    }

private:
    std::shared_ptr<BridgeOutbox> m_outbox;
    std::uint64_t m_call;
    std::map<std::string, ChannelKey> m_channels;
};

// The channels the page passed among the arguments, by argument key.
std::map<std::string, ChannelKey> channels_in(Json const& arguments, std::uint64_t page)
{
    std::map<std::string, ChannelKey> channels;
    for (auto const& [key, value] : arguments.items()) {
        if (value.is_object() && value.size() == 1 && value.contains(k_channel_token)
            && value[k_channel_token].is_number_unsigned()) {
            channels.emplace(key, ChannelKey { page, value[k_channel_token].get<std::uint64_t>() });
        }
    }
    return channels;
}

} // namespace

PageBridge::PageBridge(WebKitUserContentManager* manager, std::vector<std::string> own_pages, Handler handler)
    : m_manager(manager)
    , m_own_pages(std::move(own_pages))
    , m_page_key(new_page_key())
    , m_handler(std::move(handler))
    , m_outbox(std::make_shared<BridgeOutbox>())
{
    m_outbox->open(this);
    std::vector<gchar const*> allow;
    for (std::string const& page : m_own_pages) {
        allow.push_back(page.c_str());
    }
    allow.push_back(nullptr);
    std::string const source = bridge_script(m_page_key);
    base::Owned<WebKitUserScript, webkit_user_script_unref> const script(webkit_user_script_new(source.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
    webkit_user_content_manager_add_script(m_manager, script.get());

    std::string const handler_name(k_bridge_handler);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager, handler_name.c_str(), nullptr);
    std::string const signal = "script-message-with-reply-received::" + handler_name;
    m_signal = g_signal_connect(m_manager, signal.c_str(), G_CALLBACK(&PageBridge::on_message), this);
}

PageBridge::~PageBridge()
{
    attach(nullptr);
    m_outbox->close();
    g_signal_handler_disconnect(m_manager, m_signal);
}

void PageBridge::attach(WebKitWebView* view, std::string window)
{
    if (m_view != nullptr) {
        g_signal_handler_disconnect(m_view, m_load_signal);
    }
    m_view = view;
    m_window = std::move(window);
    if (m_view != nullptr) {
        m_load_signal = g_signal_connect(m_view, "load-changed", G_CALLBACK(&PageBridge::on_load_changed), this);
    }
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    // A new document numbers its channels from the start again: what was
    // counted for the old one is dropped, and its late messages with it.
    auto& bridge = *static_cast<PageBridge*>(self);
    ++bridge.m_page;
    bridge.m_sent.clear();
}

gboolean PageBridge::on_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    static_cast<PageBridge*>(self)->receive(message, reply);
    return TRUE;
}

void PageBridge::reply_now(WebKitScriptMessageReply* reply, JSCContext* context, std::string const& envelope)
{
    base::GObjectPtr<JSCValue> value(jsc_value_new_string(context, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// NOTE: the view's address alone would not do: a frame inside the page, or
// a document the view is leaving, posts to the same handler. The key proves
// the message came from a document the script was put into.
bool PageBridge::from_own_page(JSCValue* message) const
{
    gchar const* uri = m_view != nullptr ? webkit_web_view_get_uri(m_view) : nullptr;
    if (uri == nullptr || std::ranges::find(m_own_pages, std::string_view(uri)) == m_own_pages.end()) {
        return false;
    }
    std::string const member(k_page_key_member);
    if (!jsc_value_is_object(message)) {
        return false;
    }
    auto const key = string_property(message, member.c_str(), m_page_key.size());
    return key && same_key(*key, m_page_key);
}

void PageBridge::receive(JSCValue* message, WebKitScriptMessageReply* reply)
{
    JSCContext* context = jsc_value_get_context(message);
    // Another document never reaches the core, even if it finds the
    // message handler.
    if (!from_own_page(message)) {
        reply_now(reply, context, failure_envelope("Commands are only served to the application's own page"));
        return;
    }
    // Each is sized up before it is copied out of the script engine: a call
    // over the limit is refused before anything copies or parses it.
    auto const command = string_property(message, "command", host::k_max_call_bytes);
    auto arguments_property = string_property(message, "args", host::k_max_call_bytes);
    auto const too_large = [](auto const& property) {
        return !property && property.error() == PropertyFault::TooLarge;
    };
    if (too_large(command) || too_large(arguments_property)) {
        reply_now(reply, context, failure_envelope(std::string(host::k_oversized_call_text)));
        return;
    }
    if (!command || !arguments_property) {
        reply_now(reply, context, failure_envelope("A command call needs a name and its arguments"));
        return;
    }
    // Held in a wiping string from here on: the arguments may carry a password.
    auto const arguments_text = base::SecretString::adopt(*arguments_property);
    Json arguments = Json::parse(arguments_text.view(), nullptr, false);
    bool const is_object = !arguments.is_discarded() && arguments.is_object();
    auto channels = is_object ? channels_in(arguments, m_page) : std::map<std::string, ChannelKey> {};
    wipe_strings(arguments);
    if (!is_object) {
        reply_now(
            reply, context, failure_envelope("The arguments of command " + *command + " must be one JSON object"));
        return;
    }

    std::uint64_t const id = m_next_call++;
    Pending pending { PendingReply(webkit_script_message_reply_ref(reply)),
        base::GObjectPtr<JSCContext>(static_cast<JSCContext*>(g_object_ref(context))), {} };
    for (auto const& [key, channel] : channels) {
        pending.channels.push_back(channel);
    }
    m_pending.emplace(id, std::move(pending));

    // The call keeps its own copy and wipes it when it goes.
    host::CommandCall call(*command, std::string(arguments_text.view()),
        std::make_unique<BridgeAnswer>(m_outbox, id, std::move(channels)));
    bool handled = false;
    try {
        handled = m_handler && m_handler(call, CallSource { m_window, is_own_origin(webkit_web_view_get_uri(m_view)) });
    } catch (...) {
        auto const cause = host::exception_cause(std::current_exception());
        base::log_warning(base::k_log_shell, "command failed inside the application:",
            { { "TAVRIN_COMMAND", *command }, { "TAVRIN_KIND", cause.kind }, { "TAVRIN_DETAIL", cause.detail } });
        call.reject("Command " + *command + " failed inside the application");
        return;
    }
    if (!handled) {
        call.reject("Command " + *command + " not found");
    }
}

void PageBridge::deliver(ChannelKey channel, std::uint64_t seq, std::string const& json)
{
    if (m_view == nullptr || channel.page != m_page) {
        return;
    }
    ++m_sent[channel];
    std::string const script = "window." + std::string(k_bridge_global) + ".deliver(" + std::to_string(channel.id)
        + ", " + std::to_string(seq) + ", " + to_text(Json(json)) + ");";
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageBridge::answer(std::uint64_t call, bool ok, std::string const& text)
{
    auto const found = m_pending.find(call);
    if (found == m_pending.end()) {
        return;
    }
    Pending pending = std::move(found->second);
    m_pending.erase(found);

    Json channels = Json::object();
    for (ChannelKey const& channel : pending.channels) {
        auto const sent = m_sent.find(channel);
        channels[std::to_string(channel.id)] = sent != m_sent.end() ? sent->second : 0;
    }
    Json envelope { { "ok", ok }, { "channels", std::move(channels) } };
    envelope[ok ? "value" : "error"] = text;
    reply_now(pending.reply.get(), pending.context.get(), to_text(envelope));
}

} // namespace tavrin::shell
