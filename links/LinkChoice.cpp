/*
 * Keeps the link selection for the main thread: Start reads it from the profile, shares it with
 * the collection thread and, only when a metered word is used, starts a NetworkManager client.
 * OnTick passes the client's metered names into the shared selection and rewrites the status line
 * when the reported links or those names changed. Messages from the selection and from the client
 * are handed out one at a time, in the order they arrived.
 */
#include "links/LinkChoice.h"

#include <algorithm>

void CLinkChoice::Start() {
    CLinkSelection selection;
    std::string error;
    // A failed read still leaves a usable default selection; only its message is kept.
    if (!selection.ReadProfile(error))
        m_messages.push_back(error);
    const bool metered = selection.UsesMetered();
    m_shared = std::make_unique<CSharedSelection>(std::move(selection));
    // A client from an earlier Start is dropped first, so a selection without metered has none.
    m_networkManager.reset();
    if (metered) {
        m_networkManager = std::make_unique<CNetworkManagerClient>();
        m_networkManager->Start();
    }
}

void CLinkChoice::OnTick() {
    if (m_networkManager) {
        m_networkManager->OnTick();
        if (m_networkManager->TakeChanged())
            m_shared->SetMetered(m_networkManager->MeteredNames());
    }
    // New links always rewrite the line; otherwise it is rewritten only once links were told and
    // the metered names moved to a new generation since the line was made.
    if (m_seen.TakeChanged(m_links))
        m_linksKnown = true;
    else if (!m_linksKnown || m_shared->Generation() == m_lineGeneration)
        return;
    ReportLinks(m_links);
}

LinkFilterFactory CLinkChoice::Filter() {
    // The factory captures this, so it must not outlive the object; each call makes a new filter
    // over the same shared selection.
    return [this] { return std::make_unique<CSelectionFilter>(*m_shared, m_seen); };
}

void CLinkChoice::OnSlowTick() {
    if (m_networkManager)
        m_networkManager->OnSlowTick();
}

std::string CLinkChoice::TakeMessage() {
    if (m_networkManager) {
        std::string message = m_networkManager->TakeMessage();
        if (!message.empty())
            m_messages.push_back(std::move(message));
    }
    if (m_messages.empty())
        return {};
    std::string message = std::move(m_messages.front());
    // The oldest message goes out first.
    m_messages.erase(m_messages.begin());
    return message;
}

void CLinkChoice::ReportLinks(std::vector<SLinkFacts> links) {
    // The names the collection thread decides by, so the line says what it counts.
    std::vector<std::string> metered;
    // The generation stored here lets OnTick skip rewriting until the metered names change again.
    m_lineGeneration = m_shared->CopyMetered(metered);
    for (SLinkFacts& link : links)
        link.metered = std::binary_search(metered.begin(), metered.end(), link.name);
    m_lineText = FormatSelectionLine(m_shared->Selection(), links);
    // Without a Links key standard error stays as it was.
    if (!m_shared->Selection().IsDefault())
        m_line.Report(m_lineText);
}
