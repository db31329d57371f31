#include "fleetkit/agent/FleetUITree.hpp"

#include "fleetkit/agent/AgentText.hpp"

#include <tuple>

namespace FleetKit {

namespace {

// "WxH" with exactly one "x"; anything else is 0 × 0.
std::pair<int64_t, int64_t> size(std::string_view text) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos || text.find('x', x + 1) != std::string_view::npos)
        return {0, 0};
    return {decimalOrZero(text.substr(0, x)), decimalOrZero(text.substr(x + 1))};
}

struct Line {
    std::vector<std::string_view> fields; // counted from 1 in the text; index 0 here
    std::vector<std::string> quoted;

    std::string quote(size_t i) const { return i < quoted.size() ? quoted[i] : std::string(); }
};

Line split(std::string_view line) {
    Line out;
    const size_t firstQuote = line.find('"');
    const std::string_view head = line.substr(0, firstQuote);
    size_t from = 0;
    while (from <= head.size()) {
        size_t space = head.find(' ', from);
        if (space == std::string_view::npos)
            space = head.size();
        if (space > from)
            out.fields.push_back(head.substr(from, space - from));
        from = space + 1;
    }
    size_t at = firstQuote;
    while (at != std::string_view::npos) {
        const size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos)
            break; // an unclosed quote holds no text
        out.quoted.emplace_back(line.substr(at + 1, close - at - 1));
        at = line.find('"', close + 1);
    }
    return out;
}

} // namespace

std::string FleetUIGadget::selector() const {
    if (!label.empty())
        return label;
    if (kind == "gadget")
        return std::to_string(gadgetID);
    return kind;
}

std::string FleetUIGadget::display() const {
    std::string text = label.empty() ? "(" + kind + ")" : label;
    if (!value.empty())
        text += " = " + value;
    return text;
}

std::string FleetUIWindow::displayTitle() const {
    return title.empty() ? "(untitled window " + std::to_string(index) + ")" : title;
}

FleetUITree FleetUITree::parse(std::string_view text) {
    FleetUITree tree;
    forEachLine(text, [&](std::string_view raw, size_t) {
        if (raw.empty())
            return;
        const Line line = split(raw);
        switch (raw[0]) {
        case 'S':
            tree.screen = line.quote(0);
            break;
        case 'W':
            if (line.fields.size() >= 6) {
                FleetUIWindow window;
                window.id = Uuid::random();
                window.index = decimalOrZero(line.fields[1]);
                window.x = decimalOrZero(line.fields[2]);
                window.y = decimalOrZero(line.fields[3]);
                std::tie(window.w, window.h) = size(line.fields[4]);
                window.active = line.fields[5] == "active";
                window.title = line.quote(0);
                tree.windows.push_back(std::move(window));
            }
            break;
        case 'G':
            if (line.fields.size() >= 7 && !tree.windows.empty()) {
                FleetUIGadget gadget;
                gadget.id = Uuid::random();
                gadget.gadgetID = decimalOrZero(line.fields[1]);
                gadget.x = decimalOrZero(line.fields[2]);
                gadget.y = decimalOrZero(line.fields[3]);
                std::tie(gadget.w, gadget.h) = size(line.fields[4]);
                gadget.kind = std::string(line.fields[5]);
                gadget.state = std::string(line.fields[6]);
                gadget.label = line.quote(0);
                gadget.value = line.quote(1);
                tree.windows.back().gadgets.push_back(std::move(gadget));
            }
            break;
        default:
            break;
        }
    });
    return tree;
}

} // namespace FleetKit
