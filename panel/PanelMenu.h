#pragma once
// The panel item's menu as com.canonical.dbusmenu serves it: a flat list of entries whose
// "clicked" events hand the entry's command to the owner. The entries are fixed when the
// menu is put on the bus.

#include <systemd/sd-bus.h>

#include <functional>
#include <string>
#include <vector>

class CPanelMenu {
public:
    // One entry: its id on the bus (never 0, the root's), its label, and whether it is a
    // divider or can be chosen.
    struct SEntry {
        int id = 0;
        std::string label;
        bool separator = false;
        bool enabled = true;
    };

    static constexpr const char* PATH = "/MenuBar";

    // `clicked` gets the id of an entry the host says was clicked.
    explicit CPanelMenu(std::function<void(int)> clicked) : m_clicked(std::move(clicked)) {}

    void SetEntries(std::vector<SEntry> entries) { m_entries = std::move(entries); }
    const std::vector<SEntry>& Entries() const { return m_entries; }
    // Serves the menu on `bus` until the bus closes; a negative errno when it cannot.
    int Publish(sd_bus* bus);

private:
    // The entry `id` with its properties and, `depth` levels deep (-1: all), its children.
    int AppendItem(sd_bus_message* reply, int id, int depth) const;
    int AppendProperties(sd_bus_message* reply, int id) const;
    const SEntry* Find(int id) const;

    static int OnGetLayout(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnGetGroupProperties(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnGetProperty(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnEvent(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnEventGroup(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnAboutToShow(sd_bus_message* call, void* data, sd_bus_error* error);
    static int OnAboutToShowGroup(sd_bus_message* call, void* data, sd_bus_error* error);

    std::function<void(int)> m_clicked;
    std::vector<SEntry> m_entries;
};
