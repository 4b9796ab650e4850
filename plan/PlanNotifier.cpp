/*
 * Sends the program's warnings as desktop notifications through an asynchronous Notify call on the
 * user bus. Each pending call is kept in m_calls with its text. A text lands in the undelivered
 * queue, which TakeUndelivered hands out oldest first, whenever its call cannot be built or sent,
 * is answered with an error, or is still pending when the connection is lost. OnTick must keep
 * running for replies and timeouts to arrive.
 */
#include "plan/PlanNotifier.h"

#include <systemd/sd-bus.h>

#include <string>

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* APP_NAME = "Darvik";
// The desktop entry's and the icon's name, as installed.
constexpr const char* APP_ID = "org.darvik.Darvik";
constexpr unsigned char URGENCY_NORMAL = 1;
constexpr unsigned char URGENCY_CRITICAL = 2;
constexpr int SERVER_TIMEOUT = -1; // the notification server's own

} // namespace

CPlanNotifier::CPlanNotifier() : m_bus(CBusConnection::USER_BUS, [this] { Lost(); }) {}

CPlanNotifier::~CPlanNotifier() {
    Stop();
}

void CPlanNotifier::Start() {
    std::string error;
    if (!m_bus.IsOpen())
        m_bus.Open(error);
}

void CPlanNotifier::Stop() {
    for (SCall& call : m_calls)
        sd_bus_slot_unref(call.slot);
    m_calls.clear();
    m_bus.Close();
}

void CPlanNotifier::Notify(const CString& text, bool urgent) {
    std::string error;
    if (!m_bus.IsOpen() && !m_bus.Open(error)) {
        m_undelivered.push_back(text);
        return;
    }
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_method_call(m_bus.Get(), &message, SERVICE, PATH, SERVICE, "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
    if (result >= 0)
        result =
            sd_bus_message_append(message, "susssas", APP_NAME, 0u, APP_ID, APP_NAME, text.GetString(), 0);
    if (result >= 0)
        result =
            sd_bus_message_append(message, "a{sv}", 2, "urgency", "y",
                                  urgent ? URGENCY_CRITICAL : URGENCY_NORMAL, "desktop-entry", "s", APP_ID);
    if (result >= 0)
        result = sd_bus_message_append(message, "i", SERVER_TIMEOUT);
    // The entry is created before sending so that sd-bus can write the slot into it, and its
    // address is the reply's data, so it must stay in place until the reply is handled.
    SCall& call = m_calls.emplace_back();
    call.notifier = this;
    call.text = text;
    // The default timeout: an unanswered call fails after it and the warning goes to a box.
    if (result >= 0)
        result = sd_bus_call_async(m_bus.Get(), &call.slot, message, OnReply, &call, 0);
    sd_bus_message_unref(message);
    if (result < 0) {
        m_calls.pop_back();
        m_undelivered.push_back(text);
        return;
    }
    m_bus.Rearm();
}

void CPlanNotifier::OnTick() {
    m_bus.OnTick();
}

bool CPlanNotifier::TakeUndelivered(CString& text) {
    if (m_undelivered.empty())
        return false;
    text = m_undelivered.front();
    m_undelivered.pop_front();
    return true;
}

// Calls pending on a lost connection will never be answered, so their texts are queued as
// undelivered.
void CPlanNotifier::Lost() {
    for (SCall& call : m_calls) {
        sd_bus_slot_unref(call.slot);
        m_undelivered.push_back(call.text);
    }
    m_calls.clear();
}

int CPlanNotifier::OnReply(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* call = static_cast<SCall*>(data);
    CPlanNotifier* self = call->notifier;
    if (sd_bus_message_is_method_error(message, nullptr))
        self->m_undelivered.push_back(call->text);
    // sd-bus keeps its own reference to the slot while the callback runs.
    sd_bus_slot_unref(call->slot);
    // The entry is found by address; after this, `call` refers to freed memory and is not used
    // again.
    self->m_calls.remove_if([call](const SCall& entry) { return &entry == call; });
    return 0;
}
