/*
 * Turns the capture settings into boot "setvar" lines and converts them to and from JSON. decode
 * and encode use the same keys, so a new field has to be added to both. The mode and adapter type
 * travel through JSON but produce no line in configLines.
 */
#include "buildkit/model/UnicamSettings.hpp"

namespace BuildKit {

std::vector<std::string> UnicamSettings::configLines() const {
    if (!enabled)
        return {};
    std::vector<std::string> lines{"setvar Unicam 1"};
    // Autostart that is off leaves its line out instead of writing a 0. The default values with
    // capture enabled give nine lines, from "setvar Unicam 1" to "setvar UnicamOffsetY 0".
    if (autostart)
        lines.push_back("setvar UnicamAutostart 1");
    const std::pair<const char*, int64_t> values[] = {
        {"UnicamScaling", scaling}, {"UnicamBrightness", brightness}, {"UnicamContrast", contrast},
        {"UnicamSizeW", sizeW},     {"UnicamSizeH", sizeH},           {"UnicamOffsetX", offsetX},
        {"UnicamOffsetY", offsetY}};
    for (const auto& [name, value] : values)
        lines.push_back(std::string("setvar ") + name + " " + std::to_string(value));
    return lines;
}

UnicamSettings UnicamSettings::decode(const JsonValue& v) {
    // Each field is assigned from its own key below, so no member default remains in the returned
    // value.
    UnicamSettings s;
    s.enabled = v.member("enabled").boolean();
    s.mode = decodeEnum<UnicamMode>(v.member("mode"));
    s.adapterType = decodeEnum<UnicamAdapterType>(v.member("adapterType"));
    s.autostart = v.member("autostart").boolean();
    s.scaling = v.member("scaling").int64();
    s.brightness = v.member("brightness").int64();
    s.contrast = v.member("contrast").int64();
    s.sizeW = v.member("sizeW").int64();
    s.sizeH = v.member("sizeH").int64();
    s.offsetX = v.member("offsetX").int64();
    s.offsetY = v.member("offsetY").int64();
    return s;
}

Json UnicamSettings::encode() const {
    return Json{{"enabled", enabled},     {"mode", rawString(mode)}, {"adapterType", rawString(adapterType)},
                {"autostart", autostart}, {"scaling", scaling},      {"brightness", brightness},
                {"contrast", contrast},   {"sizeW", sizeW},          {"sizeH", sizeH},
                {"offsetX", offsetX},     {"offsetY", offsetY}};
}

} // namespace BuildKit
