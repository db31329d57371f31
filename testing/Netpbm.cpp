/*
 * Reads and writes netpbm's binary pictures for tests that compare pixels. readPngThroughNetpbm
 * has pngtopam turn a PNG into PAM and hands the output to readNetpbm, which also takes P6 data;
 * ppmOf goes the other way, from a colour function to P6 bytes. Bad input is recorded as a failure
 * of the running test instead of being thrown, and gives an empty picture.
 */
#include "testing/Netpbm.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

namespace {

// Skips leading whitespace and leaves `pos` on the first character after the digits. Without
// digits it gives 0.
size_t readDecimal(const std::string& data, size_t& pos) {
    while (pos < data.size() && std::isspace(uint8_t(data[pos])))
        ++pos;
    size_t value = 0;
    while (pos < data.size() && std::isdigit(uint8_t(data[pos])))
        value = value * 10 + size_t(data[pos++] - '0');
    return value;
}

} // namespace

NetpbmPicture readNetpbm(const std::string& data) {
    NetpbmPicture picture;
    size_t pos = 2;
    size_t maxval = 0;
    if (data.compare(0, 2, "P6") == 0) {
        picture.width = readDecimal(data, pos);
        picture.height = readDecimal(data, pos);
        picture.depth = 3;
        maxval = readDecimal(data, pos);
        ++pos; // the one whitespace byte before the samples
    } else if (data.compare(0, 2, "P7") == 0) {
        std::map<std::string, size_t> header;
        const std::string end = "\nENDHDR\n";
        const size_t headerEnd = data.find(end);
        if (headerEnd == std::string::npos) {
            ADD_FAILURE() << "PAM header without ENDHDR";
            return {};
        }
        // Starts after the "P7" line and ends with the line just before ENDHDR.
        for (size_t line = data.find('\n') + 1; line < headerEnd + 1;) {
            const size_t next = data.find('\n', line);
            const std::string text = data.substr(line, next - line);
            const size_t space = text.find(' ');
            // Keeps only numeric fields: "WIDTH 20" is stored, while "TUPLTYPE RGB_ALPHA" is
            // passed over, since std::stoul would throw on it.
            if (space != std::string::npos && std::isdigit(uint8_t(text[space + 1])))
                header[text.substr(0, space)] = std::stoul(text.substr(space + 1));
            line = next + 1;
        }
        // A field missing from the header reads as 0.
        picture.width = header["WIDTH"];
        picture.height = header["HEIGHT"];
        picture.depth = header["DEPTH"];
        maxval = header["MAXVAL"];
        pos = headerEnd + end.size();
    } else {
        ADD_FAILURE() << "not a P6 or P7 picture: " << data.substr(0, 16);
        return {};
    }
    EXPECT_EQ(maxval, 255u);
    // The min keeps the start within `data` when the header runs to its very end; the samples are
    // then empty and the size check below reports it.
    picture.samples.assign(data.begin() + int64_t(std::min(pos, data.size())), data.end());
    EXPECT_EQ(picture.samples.size(), picture.width * picture.height * picture.depth);
    return picture;
}

std::string ppmOf(size_t width, size_t height,
                  const std::function<std::array<uint8_t, 3>(size_t x, size_t y)>& colour) {
    // Exactly one newline follows 255: the samples start right after it, where readNetpbm expects
    // them.
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            out.append(reinterpret_cast<const char*>(c.data()), 3);
        }
    }
    return out;
}

NetpbmPicture readPngThroughNetpbm(const std::filesystem::path& png) {
    const ToolResult pam = runTool({"pngtopam", "-alphapam", png.string()}, "netpbm");
    if (pam.exitCode != 0) {
        ADD_FAILURE() << "pngtopam cannot read " << png << ": " << pam.err;
        return {};
    }
    return readNetpbm(pam.out);
}

} // namespace OrvaneTesting
