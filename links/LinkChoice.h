#pragma once
// The links chosen to count, as the main dialog keeps them: the selection read from the
// profile, shared with the collection thread, NetworkManager followed when the selection
// names `metered`, and the line that says what is counted. Everything here runs on the main
// thread, from the dialog's start and its timer.

#include "links/NetworkManagerClient.h"
#include "links/SelectionLine.h"
#include "links/SharedSelection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CLinkChoice {
public:
    explicit CLinkChoice(std::FILE* lineOut = stderr) : m_line(lineOut) {}

    // Reads the Links key and, when it names `metered`, connects to NetworkManager.
    void Start();
    // Called every 500 ms: takes NetworkManager's changes into the shared selection.
    void OnTick();
    // Called every 30 s: reconnection attempts.
    void OnSlowTick();

    // What the collection thread decides by; valid from Start on.
    const CSharedSelection& Shared() const { return *m_shared; }
    // The next message for the person (a malformed key, NetworkManager not followed), or empty.
    std::string TakeMessage();
    // Writes the line that says what is counted, when a Links key is given and the line
    // changed; `links` are the links that exist now, their metered flags filled in here.
    void ReportLinks(std::vector<SLinkFacts> links);

private:
    std::unique_ptr<CSharedSelection> m_shared = std::make_unique<CSharedSelection>();
    std::unique_ptr<CNetworkManagerClient> m_networkManager;
    CSelectionLine m_line;
    std::vector<std::string> m_messages;
};
