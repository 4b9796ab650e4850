#pragma once
// The links chosen to count, as the main dialog keeps them: the selection read from the
// profile, shared with the collection thread, NetworkManager followed when the selection
// names `metered`, and the line that says what is counted. Everything here runs on the main
// thread, from the dialog's start and its timer.

#include "links/NetworkManagerClient.h"
#include "links/SelectionFilter.h"
#include "links/SelectionLine.h"
#include "links/SharedSelection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CLinkChoice {
public:
    // The line goes to the program's status line, or to `lineOut`.
    CLinkChoice() = default;
    explicit CLinkChoice(std::FILE* lineOut) : m_line(lineOut) {}

    // Reads the Links key and, when it names `metered`, connects to NetworkManager.
    void Start();
    // Called every 500 ms: takes NetworkManager's changes into the shared selection, and
    // writes the line again when the links or the selection changed.
    void OnTick();
    // Called every 30 s: reconnection attempts.
    void OnSlowTick();

    // What the collection thread decides by; valid from Start on.
    const CSharedSelection& Shared() const { return *m_shared; }
    // The filter a query decides its links by, made anew for each query; it reports the links
    // it sees back here. Valid from Start on, for as long as this object lives.
    LinkFilterFactory Filter();
    // The next message for the person (a malformed key, NetworkManager not followed), or empty.
    std::string TakeMessage();
    // Writes the line that says what is counted, when a Links key is given and the line
    // changed; `links` are the links that exist now, their metered flags filled in here.
    void ReportLinks(std::vector<SLinkFacts> links);
    // What is counted now, as the line says it ("counting: ppp0; no link yet for: wwan*"),
    // also for the default rule; empty before the collection thread first told its links.
    const std::string& Line() const { return m_lineText; }

private:
    std::unique_ptr<CSharedSelection> m_shared = std::make_unique<CSharedSelection>();
    std::unique_ptr<CNetworkManagerClient> m_networkManager;
    CSelectionLine m_line;
    std::string m_lineText;
    CSeenLinks m_seen;
    std::vector<SLinkFacts> m_links;    // as the collection thread last told them
    bool m_linksKnown = false;          // it told them at least once
    std::uint64_t m_lineGeneration = 0; // of the metered names the line was made with
    std::vector<std::string> m_messages;
};
