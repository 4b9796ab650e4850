#include "links/LinkChoice.h"

#include <algorithm>

void CLinkChoice::Start() {
    CLinkSelection selection;
    std::string error;
    if (!selection.ReadProfile(error))
        m_messages.push_back(error);
    const bool metered = selection.UsesMetered();
    m_shared = std::make_unique<CSharedSelection>(std::move(selection));
    m_networkManager.reset();
    if (metered) {
        m_networkManager = std::make_unique<CNetworkManagerClient>();
        m_networkManager->Start();
    }
}

void CLinkChoice::OnTick() {
    if (!m_networkManager)
        return;
    m_networkManager->OnTick();
    if (m_networkManager->TakeChanged())
        m_shared->SetMetered(m_networkManager->MeteredNames());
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
    m_messages.erase(m_messages.begin());
    return message;
}

void CLinkChoice::ReportLinks(std::vector<SLinkFacts> links) {
    if (m_shared->Selection().IsDefault())
        return;
    // The names the collection thread decides by, so the line says what it counts.
    std::vector<std::string> metered;
    m_shared->CopyMetered(metered);
    for (SLinkFacts& link : links)
        link.metered = std::binary_search(metered.begin(), metered.end(), link.name);
    m_line.Report(FormatSelectionLine(m_shared->Selection(), links));
}
