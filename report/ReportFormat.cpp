/*
 * Compiles a --format text into a list of pieces, each either literal text or a placeholder index
 * into NAMES. Expand then joins the pieces with the values. Parse must succeed before Expand gives
 * the intended line.
 */
#include "report/ReportFormat.h"

#include "text/Printable.h"

bool CReportFormat::Parse(const std::string& text, std::string& error) {
    // A second Parse starts from no pieces.
    m_pieces.clear();
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are checked before the lone "}" test, so "}}" is one literal brace. For
        // example, "{{x}} {period}" gives the literal "{x} " and then placeholder 5.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            error = "--format: a \"}\" without its \"{\" (write \"}}\" for the brace itself)";
            return false;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // The name runs to the first "}" after "{", so "{a{b}" reads the name "a{b", which is
        // unknown.
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string::npos) {
            error = "--format: a \"{\" without its \"}\" (write \"{{\" for the brace itself)";
            return false;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        int index = -1;
        for (std::size_t n = 0; n < NAMES.size(); ++n)
            if (name == NAMES[n])
                index = static_cast<int>(n);
        if (index < 0) {
            // The name is cut to 40 bytes and made printable so that a long or hostile name cannot
            // flood or steer the terminal.
            error = "--format: unknown placeholder {" + Printable(name.substr(0, 40)) +
                    "}; darvik-report(1) lists them";
            return false;
        }
        // Literal runs are stored only when non-empty, so adjacent placeholders leave no empty
        // piece between them.
        if (!literal.empty())
            m_pieces.push_back({literal, -1});
        literal.clear();
        m_pieces.push_back({"", index});
        i = close;
    }
    if (!literal.empty())
        m_pieces.push_back({literal, -1});
    return true;
}

// Literal pieces are copied and placeholders are looked up by index, so `values` must be in NAMES
// order.
std::string CReportFormat::Expand(const std::array<std::string, NAMES.size()>& values) const {
    std::string line;
    for (const CPiece& piece : m_pieces)
        line += piece.placeholder < 0 ? piece.literal : values[static_cast<std::size_t>(piece.placeholder)];
    return line;
}
