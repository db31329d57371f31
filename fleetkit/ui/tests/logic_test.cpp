// The small rules of the fleet windows, without widgets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>

#include "fleetkit/ui/board/BoardText.hpp"
#include "fleetkit/ui/board/MachineForm.hpp"
#include "fleetkit/ui/board/TransportQuestion.hpp"
#include "fleetkit/ui/detail/DetailText.hpp"
#include "fleetkit/ui/files/FileSizeText.hpp"
#include "fleetkit/ui/screen/ScreenInput.hpp"
#include "fleetkit/ui/vnc/VncInput.hpp"

using namespace FleetKit;
using ::testing::ElementsAre;
using ::testing::Pair;
using Events = VncKeyboard::KeyEvents;

TEST(FleetLogic, FramesFitTheirArea) {
    EXPECT_EQ(fitSize({1280, 1024}, {640, 256}), QSizeF(1280, 512));
    EXPECT_EQ(fitSize({1000, 200}, {640, 256}), QSizeF(500, 200));
    EXPECT_EQ(fitSize({320, 100}, {640, 256}), QSizeF(250, 100)); // reduced too
    for (const auto& [area, screen] : std::vector<std::pair<QSizeF, ScreenSize>>{
             {{0, 600}, {640, 256}}, {{800, -1}, {640, 256}}, {{800, 600}, {0, 256}}, {{800, 600}, {640, 0}}})
        EXPECT_EQ(fitSize(area, screen), QSizeF(640, 256));

    EXPECT_EQ(displayedSize({1000, 600}, {640, 256}), QSizeF(1000, 400));
    EXPECT_EQ(displayedSize({0, 600}, {640, 256}), QSizeF(320, 200));
    EXPECT_EQ(displayedSize({1000, 600}, {640, -3}), QSizeF(320, 200));
    EXPECT_EQ(screenPoint({500, 200}, {1000, 400}, {640, 256}), QPointF(320, 128));
    EXPECT_EQ(screenPoint({5, 5}, {0, 400}, {640, 256}), std::nullopt);
}

TEST(FleetLogic, FramebufferPointsStayOnTheFramebuffer) {
    const ScreenSize screen{640, 256};
    const QSizeF shown(1280, 512);
    EXPECT_EQ(framebufferPoint({1279.5, 511.5}, shown, screen), QPointF(639, 255));
    EXPECT_EQ(framebufferPoint({-3, 10}, shown, screen), QPointF(0, 5));
    EXPECT_EQ(framebufferPoint({2000, 9000}, shown, screen), QPointF(639, 255));
    EXPECT_EQ(framebufferPoint({3, 3}, shown, screen), QPointF(1.5, 1.5)); // fractional
    EXPECT_EQ(framebufferPoint({std::nan(""), 4}, shown, screen), QPointF(0, 2));
    EXPECT_EQ(framebufferPoint({100, 100}, {0, 0}, screen), QPointF(0, 0));
    EXPECT_EQ(framebufferPoint({100, 100}, shown, {0, 256}), QPointF(0, 0));
}

TEST(FleetLogic, ButtonsMapToMaskBitsAndAgentButtons) {
    uint8_t mask = 0;
    mask |= rfbButtonBit(Qt::LeftButton);
    mask |= rfbButtonBit(Qt::RightButton);
    EXPECT_EQ(mask, 5);
    mask &= uint8_t(~rfbButtonBit(Qt::LeftButton));
    EXPECT_EQ(mask, 4);
    EXPECT_EQ(rfbButtonBit(Qt::MiddleButton), 2);
    EXPECT_EQ(rfbButtonBit(Qt::ExtraButton1), 2);
    EXPECT_EQ(agentButton(Qt::LeftButton), 0);
    EXPECT_EQ(agentButton(Qt::RightButton), 1);
    EXPECT_EQ(agentButton(Qt::MiddleButton), 2);
}

TEST(FleetLogic, VncKeysBecomeKeysymsAndModifiersPair) {
    VncKeyboard keyboard;
    const auto press = [&](int key, QString text = {}, Qt::KeyboardModifiers modifiers = {},
                           uint32_t native = 0, bool repeat = false) {
        return keyboard.key({key, true, text, native, modifiers, repeat});
    };
    const auto release = [&](int key, QString text = {}, Qt::KeyboardModifiers modifiers = {},
                             uint32_t native = 0, bool repeat = false) {
        return keyboard.key({key, false, text, native, modifiers, repeat});
    };
    // Shift with A: Shift down, "A" down and up, Shift up.
    EXPECT_EQ(press(Qt::Key_Shift), (Events{{0xFFE1, true}}));
    EXPECT_EQ(press(Qt::Key_A, "A", Qt::ShiftModifier), (Events{{0x41, true}}));
    EXPECT_EQ(release(Qt::Key_A, "A", Qt::ShiftModifier), (Events{{0x41, false}}));
    EXPECT_EQ(release(Qt::Key_Shift), (Events{{0xFFE1, false}}));
    // Control alone, and Control with C: the key's own character, not the control character.
    EXPECT_EQ(press(Qt::Key_Control), (Events{{0xFFE3, true}}));
    EXPECT_EQ(press(Qt::Key_C, "\x03", Qt::ControlModifier), (Events{{0x63, true}}));
    EXPECT_EQ(press(Qt::Key_C, "\x03", Qt::ControlModifier, 0x63), (Events{{0x63, true}})); // X11's keysym
    EXPECT_EQ(release(Qt::Key_Control), (Events{{0xFFE3, false}}));
    EXPECT_EQ(release(Qt::Key_Control), Events{}); // already up
    EXPECT_EQ(release(Qt::Key_C, "c"), (Events{{0x63, false}}));
    // The named keys, and keys without a character.
    for (const auto& [key, text, keysym] :
         {std::tuple{Qt::Key_Backspace, "\b", 0xFF08u}, std::tuple{Qt::Key_Enter, "\r", 0xFF8Du},
          std::tuple{Qt::Key_F10, "", 0xFFC7u}, std::tuple{Qt::Key_Space, " ", 0x20u},
          std::tuple{Qt::Key_A, "a", 0x61u}, std::tuple{Qt::Key_Eacute, "\u00e9", 0xE9u}}) {
        EXPECT_EQ(press(key, QString::fromUtf8(text)), (Events{{keysym, true}})) << keysym;
        EXPECT_EQ(release(key, QString::fromUtf8(text)), (Events{{keysym, false}})) << keysym;
    }
    EXPECT_EQ(press(Qt::Key_F11), Events{});
    EXPECT_EQ(press(Qt::Key_CapsLock), Events{});
    EXPECT_EQ(press(Qt::Key_unknown, "\x1f"), Events{}); // a control character
    EXPECT_EQ(release(Qt::Key_unknown, "\x1f"), Events{});
    // A held key repeats as key-downs only.
    EXPECT_EQ(press(Qt::Key_A, "a"), (Events{{0x61, true}}));
    EXPECT_EQ(release(Qt::Key_A, "a", {}, 0, true), Events{});
    EXPECT_EQ(press(Qt::Key_A, "a", {}, 0, true), (Events{{0x61, true}}));
    EXPECT_EQ(release(Qt::Key_A, "a"), (Events{{0x61, false}}));
    // A key goes up with the keysym it went down with, whatever the modifiers are by then: Shift
    // let go before the letter, or Shift pressed while the digit is held.
    EXPECT_EQ(press(Qt::Key_Shift), (Events{{0xFFE1, true}}));
    EXPECT_EQ(press(Qt::Key_H, "H", Qt::ShiftModifier), (Events{{0x48, true}}));
    EXPECT_EQ(release(Qt::Key_Shift), (Events{{0xFFE1, false}}));
    EXPECT_EQ(release(Qt::Key_H, "h"), (Events{{0x48, false}}));
    EXPECT_EQ(keyboard.key({Qt::Key_1, true, "1", 0, {}, false, 10}), (Events{{0x31, true}}));
    EXPECT_EQ(press(Qt::Key_Shift), (Events{{0xFFE1, true}}));
    EXPECT_EQ(keyboard.key({Qt::Key_Exclam, false, "!", 0, Qt::ShiftModifier, false, 10}),
              (Events{{0x31, false}}));
    EXPECT_EQ(release(Qt::Key_Shift), (Events{{0xFFE1, false}}));
    // Keys and modifiers still down go up together when the screen loses the keyboard.
    EXPECT_EQ(press(Qt::Key_Alt), (Events{{0xFFE9, true}}));
    EXPECT_EQ(press(Qt::Key_Super_L), (Events{{0xFFE7, true}}));
    EXPECT_EQ(press(Qt::Key_Q, "q"), (Events{{0x71, true}}));
    EXPECT_TRUE(keyboard.anyModifierDown());
    EXPECT_EQ(keyboard.releaseAll(), (Events{{0x71, false}, {0xFFE9, false}, {0xFFE7, false}}));
    EXPECT_FALSE(keyboard.anyModifierDown());
    EXPECT_EQ(keyboard.releaseAll(), Events{});
    EXPECT_EQ(release(Qt::Key_Q, "q"), Events{}); // went up already
}

TEST(FleetLogic, ScreenKeysAreNamedKeysOrTypedText) {
    const auto action = [](int key, QString text, Qt::KeyboardModifiers modifiers = {}) {
        const auto a = screenKeyAction(key, text, modifiers);
        return a.key ? "key " + *a.key : a.text ? "type " + a.text->toStdString() : std::string("nothing");
    };
    EXPECT_EQ(action(Qt::Key_F1, "", Qt::ShiftModifier), "key f1");
    EXPECT_EQ(action(Qt::Key_Return, "\r", Qt::ControlModifier), "key return");
    EXPECT_EQ(action(Qt::Key_Help, ""), "key help");
    EXPECT_EQ(action(Qt::Key_Backtab, "", Qt::ShiftModifier), "key tab");
    EXPECT_EQ(action(Qt::Key_A, "\x01", Qt::ControlModifier), "nothing");
    EXPECT_EQ(action(Qt::Key_A, "a", Qt::MetaModifier), "nothing");
    EXPECT_EQ(action(Qt::Key_Space, " "), "type  ");
    EXPECT_EQ(action(Qt::Key_E, "\u20ac", Qt::AltModifier), "type \u20ac");
    EXPECT_EQ(action(Qt::Key_F11, ""), "nothing");
    int named = 0;
    for (int key = 0; key < 0x01010000; key = key == 0xFFFF ? 0x01000000 : key + 1)
        named += screenKeyName(key).has_value();
    EXPECT_EQ(named, 22); // 21 keys, and Shift-Tab as Tab
}

TEST(FleetLogic, BoardCountLineAndTiles) {
    const Machine a{Uuid::random(), "A", "a", 7846, ""};
    const Machine b{Uuid::random(), "B", "b", 7846, ""};
    const Machine c{Uuid::random(), "C", "c", 7846, ""};
    MachineStatus online;
    online.online = true;
    std::map<Uuid, MachineStatus> status{{a.id, online}, {b.id, MachineStatus{}}};
    EXPECT_EQ(boardCountLine({}, {}), "0 machines, 0 online");
    EXPECT_EQ(boardCountLine({b}, status), "1 machine, 0 online");
    EXPECT_EQ(boardCountLine({a, b, c}, status), "3 machines, 1 online");

    // Never probed: red, grey, dashes everywhere.
    const TileLook unknown = tileLook(statusOf(status, c.id));
    EXPECT_FALSE(unknown.online);
    EXPECT_EQ(unknown.latency, "");
    EXPECT_THAT(unknown.facts, ElementsAre(Pair("Agent", "\u2014"), Pair("CPU", "\u2014  KS \u2014"),
                                           Pair("RAM", "chip \u2014  fast \u2014")));
    EXPECT_EQ(unknown.error, std::nullopt);
    // Online: latency and facts; an error text is never shown.
    MachineStatus answering;
    answering.online = true;
    answering.latencyMs = 12;
    answering.info = {{"agent", "rovik 0.12"},
                      {"kickstart", "3.1"},
                      {"chipram_free", "1843200"},
                      {"fastram_free", "123731968"}};
    answering.lastError = "stale";
    const TileLook live = tileLook(answering);
    EXPECT_TRUE(live.online);
    EXPECT_EQ(live.latency, "12 ms");
    EXPECT_THAT(live.facts, ElementsAre(Pair("Agent", "rovik 0.12"), Pair("CPU", "\u2014  KS 3.1"),
                                        Pair("RAM", "chip 1800 KB  fast 118 MB")));
    EXPECT_EQ(live.error, std::nullopt);
    // Offline after a failure: the last facts stay, the error shows.
    MachineStatus failed = answering;
    failed.online = false;
    failed.latencyMs.reset();
    failed.lastError = "connect: Connection refused";
    const TileLook down = tileLook(failed);
    EXPECT_EQ(down.latency, "");
    EXPECT_EQ(down.facts[0].second, "rovik 0.12");
    EXPECT_EQ(down.error, "connect: Connection refused");
    // Only a machine reached in plain text says so on its tile.
    EXPECT_EQ(transportNote(AgentTransport::plain), "unencrypted");
    EXPECT_EQ(transportNote(AgentTransport::tls), std::nullopt);
    EXPECT_EQ(transportNote(AgentTransport::unsettled), std::nullopt);
}

TEST(FleetLogic, TheSheetAsksWhatTheCheckFoundAndOffersTheAnswersThatFit) {
    using Answer = TransportQuestion::Answer;
    TransportCheck tls{TransportCheck::Kind::tls, std::string(32, 'a') + std::string(32, 'b'), {}, {}};
    const TransportQuestion trust = transportQuestion("10.0.0.2", 7846, tls, false);
    EXPECT_THAT(trust.text, ::testing::HasSubstr("aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa bbbb"));
    EXPECT_THAT(trust.answers, ElementsAre(Answer::trustCertificate));

    TransportCheck plain{TransportCheck::Kind::plainOnly, {}, "connect: Connection refused", {}};
    const TransportQuestion consent = transportQuestion("10.0.0.2", 7846, plain, false);
    EXPECT_THAT(consent.text, ::testing::HasSubstr("(TLS on port 7847: connect: Connection refused)"));
    EXPECT_THAT(consent.text, ::testing::Not(::testing::HasSubstr("trusted before")));
    EXPECT_THAT(consent.answers, ElementsAre(Answer::connectUnencrypted));
    // An agent that had a trusted key and now offers no TLS may be someone else's: said so.
    EXPECT_THAT(transportQuestion("10.0.0.2", 7846, plain, true).text,
                ::testing::HasSubstr("A TLS key of this agent was trusted before"));
    EXPECT_THAT(transportQuestion("10.0.0.2", 65535, plain, false).text,
                ::testing::HasSubstr("(TLS: connect"));

    TransportCheck nothing{TransportCheck::Kind::unreachable,
                           {},
                           "connect timeout to 10.0.0.2:7847",
                           "connect timeout to 10.0.0.2:7846"};
    const TransportQuestion later = transportQuestion("10.0.0.2", 7846, nothing, false);
    EXPECT_THAT(later.text, ::testing::HasSubstr("Nothing answers at 10.0.0.2"));
    EXPECT_THAT(later.text, ::testing::HasSubstr("port 7846: connect timeout to 10.0.0.2:7846"));
    EXPECT_THAT(later.answers, ElementsAre(Answer::tryAgain, Answer::saveUnchecked));
    EXPECT_EQ(answerLabel(Answer::saveUnchecked, true), "Add Unchecked");
    EXPECT_EQ(answerLabel(Answer::saveUnchecked, false), "Save Unchecked");
    EXPECT_EQ(answerLabel(Answer::trustCertificate, false), "Trust Certificate");
    EXPECT_STREQ(answerName(Answer::connectUnencrypted), "connectUnencrypted");
}

TEST(FleetLogic, PortTextsAndTheSavedMachine) {
    for (const auto& [text, port] :
         std::vector<std::pair<std::string, uint16_t>>{{"", 7846},
                                                       {"7846", 7846},
                                                       {"+80", 80},
                                                       {"65535", 65535},
                                                       {"65536", 7846},
                                                       {"78a", 7846},
                                                       {" 80", 7846},
                                                       {"80 ", 7846},
                                                       {"0", 0},
                                                       {"+", 7846},
                                                       {"-1", 7846},
                                                       {"99999999999999999999", 7846}}) {
        MachineForm form;
        form.host = "h";
        form.port = text;
        EXPECT_EQ(form.machine(std::nullopt).port, port) << '"' << text << '"';
    }
    MachineForm form;
    EXPECT_FALSE(form.canSave());
    form.host = "   "; // a host of spaces is kept as typed
    ASSERT_TRUE(form.canSave());
    const Machine added = form.machine(std::nullopt);
    EXPECT_EQ(added.name, "   ");
    EXPECT_EQ(added.host, "   ");
    form.name = " ";
    EXPECT_EQ(form.machine(std::nullopt).name, " ");
    const Machine existing{Uuid::random(), "A1200", "10.0.0.2", 5900, "secret"};
    const MachineForm edit = MachineForm::of(existing);
    EXPECT_EQ(edit.port, "5900");
    EXPECT_EQ(edit.machine(existing), existing); // same id, same fields
}

TEST(FleetLogic, SizesReportRowsAndDetailLines) {
    for (const auto& [size, text] : std::vector<std::pair<int64_t, std::string>>{{0, "0 B"},
                                                                                 {1023, "1023 B"},
                                                                                 {1024, "1 KB"},
                                                                                 {1'048'575, "1023 KB"},
                                                                                 {1'048'576, "1 MB"},
                                                                                 {5'000'000, "4 MB"}})
        EXPECT_EQ(fileSizeText(size), text);

    MachineStatus status;
    status.info = {{"kickstart", "3.1"},  {"agent", "rovik"}, {"fastram_free", "1"}, {"cpu", "68030"},
                   {"chipram_free", "2"}, {"Zone", "x"},      {"\u00e9t\u00e9", "y"}};
    std::vector<std::string> keys;
    for (const auto& [key, value] : reportRows(status))
        keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("Zone", "agent", "chipram_free", "cpu", "fastram_free", "kickstart",
                                  "\u00e9t\u00e9"));
    const Machine machine{Uuid::random(), "A1200", "10.0.0.2", 7846, ""};
    EXPECT_EQ(detailWindowTitle(machine), "A1200 \u2014 10.0.0.2");
    EXPECT_EQ(detailMachineLine(machine, status), "A1200  \u00b7  rovik");
    EXPECT_EQ(detailMachineLine(machine, MachineStatus{}), "A1200  \u00b7  \u2014");
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_THAT(lastSeenText(QTime(14, 3, 27)), ::testing::MatchesRegex("last seen .*14:03:27.*"));
    QLocale::setDefault(saved);
}
