/*
 * Builds the preview as one HTML string with its style and picture inside it. htmlPage chooses a
 * body builder by the kind of content, then wraps the result in the page head. Containers go
 * through containerCard and become a header, rows and a folding tree; pictures become a base64
 * PNG, and the rest is preformatted text or a message. Each builder escapes the outside text it
 * inserts, since htmlPage adds the finished body as it is.
 */
#include "glintra/content/HtmlPage.hpp"

#include <openssl/evp.h>

#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/formats/PngWriter.hpp"
#include "glintra/content/ContainerCard.hpp"
#include "glintra/content/PreviewTexts.hpp"

namespace Glintra {

namespace {

// Goes into the style element unescaped, so it must stay fixed text. Later rules refine earlier
// ones: the outermost tree list loses its indent, and a message title inside a picture turns light
// to stay readable on the dark background.
const char* const pageStyle = R"(
body { margin: 0; font-family: sans-serif; background: #fff; color: #1d1d1f; }
.card { padding: 20px; }
.header { display: flex; align-items: center; gap: 14px; }
.symbol { font-size: 36px; width: 56px; text-align: center; }
.name { font-size: 1.4em; font-weight: bold; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.type { font-size: 0.75em; letter-spacing: 0.5px; color: #6e6e73; }
hr { border: none; border-top: 1px solid #d2d2d7; margin: 12px 0; }
.row { display: flex; gap: 10px; margin-bottom: 10px; }
.row .symbol { font-size: 1em; width: 22px; color: #6e6e73; }
.tree { margin-top: 12px; }
.tree h3 { font-size: 0.9em; margin: 12px 0 4px; }
.tree ul { list-style: none; margin: 0; padding-left: 18px; }
.tree > ul { padding-left: 0; }
.entry { display: flex; gap: 6px; }
.entry .size { margin-left: auto; padding-left: 8px; font-size: 0.75em; color: #6e6e73; }
.picture { display: flex; align-items: center; justify-content: center; background: rgb(31, 31, 31);
           position: fixed; inset: 0; padding: 16px; }
.picture img { width: 100%; height: 100%; object-fit: contain; image-rendering: pixelated; }
.message { position: fixed; inset: 0; display: flex; flex-direction: column; align-items: center;
           justify-content: center; gap: 6px; }
.message .title { font-weight: bold; }
.message .detail { color: #6e6e73; }
.picture .message .title { color: #f5f5f7; }
pre { margin: 0; padding: 12px; font-family: monospace; white-space: pre-wrap; }
)";

std::string symbolText(CardSymbol symbol) {
    switch (symbol) {
    case CardSymbol::hardDisk:
    case CardSymbol::foreignDisk:
    case CardSymbol::sizeOnDisk:
        return "\U0001F5B4"; // hard disk
    case CardSymbol::floppy:
        return "\U0001F4BE"; // floppy disk
    case CardSymbol::archive:
        return "\U0001F5DC"; // clamp (a packed archive)
    case CardSymbol::layout:
        return "\u25A6";
    case CardSymbol::items:
        return "\U0001F5CE";
    }
    return "";
}

// EVP_EncodeBlock writes four characters for every three bytes begun, then a zero terminator,
// which the extra place is for. Four bytes need 4 * 2 + 1 = 9 places; 8 is returned, and the
// resize drops the terminator.
std::string base64(const DiskKit::Bytes& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(written));
    return out;
}

// Writes a nested list, with each non-empty folder as a details element that opens without a
// script. The frames point into the caller's nodes, which must stay unchanged until the end.
void appendNodes(std::string& out, const std::vector<PreviewListing::Node>& nodes) {
    // Explicit stack: listings can be deep, and the page must not recurse once per level.
    struct Frame {
        const std::vector<PreviewListing::Node>* nodes;
        size_t next;
    };
    std::vector<Frame> stack{{&nodes, 0}};
    out += "<ul>";
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A finished inner list also closes the details and the item its folder opened; the
        // outermost has only its own list to close. The tags stay balanced because each push
        // writes exactly the three that this pop ends.
        if (frame.next == frame.nodes->size()) {
            stack.pop_back();
            out += stack.empty() ? "</ul>" : "</ul></details></li>";
            continue;
        }
        // The index moves on before a folder is pushed, so the walk resumes at its next sibling.
        // The push may move the stack's storage and leave frame dangling, so frame is not used
        // after it; node lies in the listing and stays valid.
        const PreviewListing::Node& node = (*frame.nodes)[frame.next++];
        const std::string name = "<span class=\"name\">" + escapeHtml(node.name) + "</span>";
        // An empty folder gets a plain entry instead, as there is nothing to unfold.
        if (node.isDirectory && !node.children.empty()) {
            out += "<li><details><summary>\U0001F4C1 " + name + "</summary><ul>";
            stack.push_back({&node.children, 0});
        } else if (node.isDirectory) {
            out += "<li class=\"entry\">\U0001F4C1 " + name + "</li>";
        } else {
            out += "<li class=\"entry\">\U0001F5CE " + name + "<span class=\"size\">" +
                   escapeHtml(DiskKit::byteCountText(node.size)) + "</span></li>";
        }
    }
}

std::string cardBody(const PreviewInfo& info) {
    const ContainerCard card = containerCard(info);
    std::string out = "<div class=\"card\"><div class=\"header\"><div class=\"symbol\">" +
                      symbolText(card.symbol) + "</div><div><div class=\"name\">" +
                      escapeHtml(card.fileName) + "</div><div class=\"type\">" + escapeHtml(card.typeName) +
                      "</div></div></div><hr>";
    for (const auto& row : card.rows)
        out += "<div class=\"row\"><span class=\"symbol\">" + symbolText(row.symbol) + "</span><span>" +
               escapeHtml(row.text) + "</span></div>";
    if (card.showsTree) {
        out += "<div class=\"tree\">";
        for (const auto& section : card.sections) {
            out += "<h3>" + escapeHtml(section.header) + "</h3>";
            appendNodes(out, section.nodes);
        }
        out += "</div>";
    }
    return out + "</div>";
}

std::string messageBody(const std::string& title, const std::string& detail) {
    std::string out = "<div class=\"message\"><div class=\"title\">" + escapeHtml(title) + "</div>";
    if (!detail.empty())
        out += "<div class=\"detail\">" + escapeHtml(detail) + "</div>";
    return out + "</div>";
}

std::string pictureBody(const PreviewBitmap& bitmap) {
    // Checked before encoding, so encodePng gets only a bitmap whose pixel data matches its sides.
    // Otherwise the message takes the picture's place on the same dark background.
    if (!isDrawable(bitmap))
        return "<div class=\"picture\">" + messageBody(cannotRenderImageTitle, "") + "</div>";
    // Base64 has no quotes, ampersands or angle brackets, so it can stand in the attribute
    // unescaped.
    return "<div class=\"picture\"><img alt=\"\" src=\"data:image/png;base64," +
           base64(DiskKit::encodePng(bitmap)) + "\"></div>";
}

// Only a container's content carries a file name here, in info; the other kinds get a fixed title.
std::string titleOf(const QLContent& content) {
    return content.kind == QLContent::Kind::container ? content.info.fileName : "Preview";
}

} // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Going byte by byte is enough for UTF-8: the five characters replaced are ASCII, and no byte
    // of a multi-byte character equals one of them. Each input byte is seen once, so the ampersand
    // of a replacement is not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string htmlPage(const QLContent& content) {
    std::string body;
    switch (content.kind) {
    case QLContent::Kind::container:
        body = cardBody(content.info);
        break;
    case QLContent::Kind::image:
        body = pictureBody(content.bitmap);
        break;
    case QLContent::Kind::text:
        body = "<pre>" + escapeHtml(content.text) + "</pre>";
        break;
    case QLContent::Kind::unsupported:
        body = messageBody(unsupportedTitle, unsupportedDetail);
        break;
    }
    // The policy denies everything by default and allows back just what this page uses: data
    // addresses for the embedded picture and inline style for the style element. A new kind of
    // resource in a body would not load until it is allowed here.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
           "style-src 'unsafe-inline'\">"
           "<title>" +
           escapeHtml(titleOf(content)) + "</title><style>" + pageStyle + "</style></head>\n<body>" + body +
           "</body></html>\n";
}

} // namespace Glintra
