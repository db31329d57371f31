#include "fleetkit/agent/AmigaDevices.hpp"

#include <charconv>

#include "fleetkit/agent/AgentText.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

namespace {

class LineFields {
public:
    LineFields(std::string_view line, size_t number) : number_(number) {
        size_t from = 0;
        while (true) {
            const size_t tab = line.find('\t', from);
            fields_.push_back(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
    }

    size_t count() const { return fields_.size(); }
    std::string_view kind() const { return fields_[0]; }
    std::string text(size_t i) const { return std::string(fields_[i]); }

    template <typename T> T number(size_t i, int base = 10) const {
        T value{};
        const auto field = fields_[i];
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
        if (field.empty() || error != std::errc() || end != field.data() + field.size())
            fail("field " + std::to_string(i + 1) + " \"" + std::string(field) +
                 "\" is not a number that fits");
        return value;
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw AmigaWireError::unreachable("bad DEVICES reply, line " + std::to_string(number_) + ": " + why);
    }

private:
    std::vector<std::string_view> fields_;
    size_t number_;
};

} // namespace

AmigaDevices parseDevices(std::string_view text) {
    AmigaDevices devices;
    forEachLine(text, [&](std::string_view line, size_t number) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return;
        const LineFields fields(line, number);
        if (fields.kind() == "UNIT") {
            if (fields.count() != 6)
                fields.fail("UNIT wants 6 fields, has " + std::to_string(fields.count()));
            devices.units.push_back({fields.text(1), fields.number<uint32_t>(2), fields.number<uint32_t>(3),
                                     fields.number<int64_t>(4), fields.number<int64_t>(5)});
        } else if (fields.kind() == "PART") {
            if (fields.count() != 12)
                fields.fail("PART wants 12 fields, has " + std::to_string(fields.count()));
            devices.partitions.push_back({fields.text(1), fields.text(2), fields.number<uint32_t>(3),
                                          fields.number<uint32_t>(4), fields.number<int64_t>(5),
                                          fields.number<int64_t>(6), fields.number<int64_t>(7),
                                          fields.number<int64_t>(8), fields.number<int64_t>(9),
                                          fields.number<uint32_t>(10, 16), fields.number<int64_t>(11)});
        }
    });
    return devices;
}

} // namespace FleetKit
