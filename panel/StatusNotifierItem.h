#pragma once
// The program's item in the desktop's panel, org.kde.StatusNotifierItem on the session bus:
// the icon with its gauge, a tooltip with the figures, a status that asks for attention from
// the plan's Warn share on, a left click and a menu. The item is put up whenever a
// org.kde.StatusNotifierWatcher is on the bus, again when the watcher comes back after a
// restart, and the program goes on unchanged without one. A change is signalled only when
// what the panel shows changes: the icon when the gauge moves a step, the tooltip at most once
// a second.

#include "panel/PanelIcon.h"
#include "panel/PanelMenu.h"
#include "platform/afx/AfxString.h"
#include "platform/afx/WindowBackend.h"
#include "platform/bus/BusConnection.h"

#include <array>
#include <deque>
#include <systemd/sd-bus.h>

#include <functional>
#include <string>
#include <vector>

class CStatusNotifierItem {
public:
    // What a click in the menu asks the program for, taken by the program's timer.
    enum Command { NO_COMMAND, OPEN_HISTORY, OPEN_ABOUT, QUIT, SHOW_SYSTEM_MENU };
    enum Status { ACTIVE, NEEDS_ATTENTION };
    // What the item shows.
    struct SView {
        CString toolTip;
        Status status = ACTIVE;
        CPanelIcon::SGauge gauge;
    };

    static constexpr const char* PATH = "/StatusNotifierItem";
    static constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
    static constexpr unsigned TOOLTIP_INTERVAL = 1000; // ms between two NewToolTip signals

    // `activate` runs from the bus's callback at a left click; it only shows or minimises.
    explicit CStatusNotifierItem(std::function<void()> activate);
    ~CStatusNotifierItem();
    CStatusNotifierItem(const CStatusNotifierItem&) = delete;
    CStatusNotifierItem& operator=(const CStatusNotifierItem&) = delete;

    // Where the program shows itself decides the menu: the history window only with windows,
    // the quit entry not without a terminal (a service is stopped by its manager). Connects
    // when there is a session bus; without one nothing happens, now or later.
    void Start(IWindowBackend::Surface surface);
    void Stop();
    // Takes what the item shows now and signals what changed.
    void Show(const SView& view);
    // Every 500 ms: the connection's timeouts, and a new connection a while after the bus went.
    void OnTick();
    // The oldest command from the menu, NO_COMMAND when none waits.
    Command TakeCommand();

    // A session bus is named: the item follows the figures, shown in a panel or not.
    bool IsStarted() const { return m_started; }
    bool IsConnected() const { return m_bus.IsOpen(); }
    // The watcher took the item (its last RegisterStatusNotifierItem succeeded).
    bool IsRegistered() const { return m_registered; }
    const std::string& BusName() const { return m_name; }
    const CPanelMenu& Menu() const { return m_menu; }
    // Where the host asked for the system menu (ContextMenu), in screen pixels.
    int MenuX() const { return m_menuX; }
    int MenuY() const { return m_menuY; }

private:
    bool Connect();
    void Lost();
    void Register();
    void Emit(const char* member);
    void EmitStatus();
    void Redraw();
    void SendToolTip();
    int AppendPixmaps(sd_bus_message* reply) const;

    static int OnWatcherOwner(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnNameHasOwner(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnRegistered(sd_bus_message* message, void* data, sd_bus_error* error);
    static int OnActivate(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnContextMenu(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnIgnored(sd_bus_message* call, void* data, sd_bus_error* error);
    static int GetProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* reply, void* data, sd_bus_error* error);

    CBusConnection m_bus;
    CPanelMenu m_menu;
    std::function<void()> m_activate;
    bool m_started = false;
    bool m_registered = false;
    unsigned m_ticksSinceLost = 0;
    std::string m_name;
    SView m_view;
    std::array<std::vector<unsigned char>, CPanelIcon::SIZES.size()> m_pixmaps;
    bool m_toolTipPending = false;
    bool m_toolTipSent = false;
    unsigned m_toolTipAt = 0; // GetTickCount of the last NewToolTip
    std::deque<Command> m_commands;
    int m_menuX = 0;
    int m_menuY = 0;
};

// Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS, or the socket "bus"
// in XDG_RUNTIME_DIR.
bool SessionBusNamed();
