/*
 * Builds the cards that edit the display, capture, board, USB and network settings of one build
 * configuration. In each card the constructor creates the controls and connects them to edits on
 * the view model, and refresh goes the other way, copying the stored values into the controls. The
 * cards keep no settings of their own, so the view model is the state they share. Menus and
 * segments report a position, which the handlers turn back into a value using the same list order
 * as refresh. Each constructor calls follow last, once the widgets that refresh uses exist.
 */
#include "Orvane/views/buildscreen/DisplayAndNetworkSection.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <tuple>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/DisplayNetworkRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/SettingPickers.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/buildscreen/WholeNumberField.hpp"
#include "Orvane/views/buildscreen/WiFiRows.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

using namespace BuildKit;
namespace DisplayRules = DisplayNetworkRules;

namespace {

// A label of fixed width and the controls after it, then space.
QWidget* controlsRow(QWidget* parent, std::initializer_list<std::pair<QString, int>> labels,
                     std::initializer_list<QWidget*> controls, const char* name = nullptr) {
    auto* row = new QWidget(parent);
    if (name)
        row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Labels are matched to controls by position, and an entry with empty text uses up its turn
    // without adding a caption. The scaling row passes "Scaling", "Size" and an empty entry for
    // four controls: the menu and the width field get captions, the "x" takes the empty entry, and
    // the height field finds no entries left.
    auto label = labels.begin();
    for (QWidget* control : controls) {
        if (label != labels.end()) {
            if (!label->first.isEmpty()) {
                auto* caption = new QLabel(label->first, row);
                caption->setFixedWidth(label->second);
                layout->addWidget(caption);
            }
            ++label;
        }
        // Callers create these controls without a parent, so from here on the row owns and deletes
        // them.
        control->setParent(row);
        layout->addWidget(control);
    }
    layout->addStretch(1);
    return row;
}

// Narrows an edit of the whole configuration to its screen part. The change is passed on as a
// template parameter, which lets callers write a generic lambda without naming the type of the
// part.
template <class Edit> void editScreen(MainViewModel& vm, Edit change) {
    vm.editConfiguration([&](BuildConfiguration& c) { change(c.screen); });
}

// Changes a copy and hands the whole set back through setUnicamSettings. The plain auto matters:
// the edit is made on a separate value, and the view model learns of it through its setter.
template <class Edit> void editUnicam(MainViewModel& vm, Edit change) {
    auto settings = vm.unicamSettings();
    change(settings);
    vm.setUnicamSettings(settings);
}

// The counterpart of editScreen for the hardware part, used by the board and USB cards.
template <class Edit> void editHardware(MainViewModel& vm, Edit change) {
    vm.editConfiguration([&](BuildConfiguration& c) { change(c.hardware); });
}

// Positions are divided by 100.0 before use, so position 4275 stands for 42.75 and the right end,
// 10000, for 100. Code that sets the slider from a stored whole number has to multiply by 100.
QSlider* percentSlider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    // Hundredths of a step, so the slider moves freely and the stored value drops the fraction.
    slider->setRange(0, 10000);
    slider->setMinimumWidth(160);
    return slider;
}

QLabel* sliderValueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // A fixed width keeps the slider beside it from changing length as the number goes from one
    // digit to three.
    label->setFixedWidth(30);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = OrvaneFonts::fixedPitchFont();
    digits.setPointSizeF(label->font().pointSizeF() * 0.85);
    label->setFont(digits);
    return label;
}

} // namespace

// ---- Display ----

DisplayCard::DisplayCard(BuildScreenContext& context, QWidget* parent) : SectionView(context, parent) {
    setObjectName("displayCard");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("Display"), this));
    custom_ = new QCheckBox(uiText("Custom screen mode"), this);
    custom_->setObjectName("customScreenMode");
    // Uses clicked and not toggled, because refresh also sets the box and must not trigger an
    // edit. Switching on marks the screen mode as explicitly selected as well; switching off
    // leaves that mark as it was.
    connect(custom_, &QCheckBox::clicked, this, [this](bool on) {
        editScreen(vm(), [on](auto& screen) { screen.useCustomScreenMode = on; });
        if (on)
            editScreen(vm(), [](auto& screen) { screen.hasExplicitScreenModeSelection = true; });
        refreshAfterEdit();
    });
    layout->addWidget(custom_);

    // Both custom rows sit in one container, so refresh can show or hide them with a single call.
    customRows_ = new QWidget(this);
    auto* customColumn = column(customRows_, 8);
    // The three number fields write straight to the stored screen settings through their
    // callbacks. They are created without a parent and get one when controlsRow places them.
    width_ = new WholeNumberField(
        [this](int64_t value) { editScreen(vm(), [value](auto& s) { s.customScreenWidth = value; }); },
        nullptr, "customWidth");
    height_ = new WholeNumberField(
        [this](int64_t value) { editScreen(vm(), [value](auto& s) { s.customScreenHeight = value; }); },
        nullptr, "customHeight");
    framerate_ = new WholeNumberField(
        [this](int64_t value) { editScreen(vm(), [value](auto& s) { s.customScreenFramerate = value; }); },
        nullptr, "customFramerate");
    for (auto* field : {width_, height_, framerate_})
        field->setFixedWidth(80);
    interlace_ = new QCheckBox(uiText("Interlace"));
    interlace_->setObjectName("customInterlace");
    connect(interlace_, &QCheckBox::clicked, this, [this](bool on) {
        editScreen(vm(), [on](auto& s) { s.customScreenInterlace = on; });
        refreshAfterEdit();
    });
    customColumn->addWidget(controlsRow(customRows_, {{uiText("Width"), 80}, {uiText("Height"), 50}},
                                        {width_, height_}, "sizeRow"));
    customColumn->addWidget(controlsRow(customRows_, {{uiText("FPS"), 80}, {QString(), 0}},
                                        {framerate_, interlace_}, "framerateRow"));
    layout->addWidget(customRows_);

    preset_ = new ScreenModePicker(vm());
    presetRow_ = labelledRow(uiText("Preset"), 80, preset_, this, "presetRow");
    layout->addWidget(presetRow_);
    depth_ = new ChoiceBox(nullptr, "wbDepthPicker");
    // The depths are asked for again at the moment of the pick, since the hardware settings decide
    // which are on offer. The range check comes before the cast to size_t, where -1 would turn
    // into a huge index.
    connect(depth_, &ChoiceBox::picked, this, [this](int index) {
        const auto depths = vm().hardwareOnlyConfiguration().availableWbDepths();
        if (index >= 0 && index < int(depths.size()))
            vm().setWbColorDepth(depths[size_t(index)]);
    });
    layout->addWidget(labelledRow(uiText("WB Depth"), 80, depth_, this, "wbDepthRow"));
    backdrop_ = new QCheckBox(uiText("Workbench Backdrop"), this);
    backdrop_->setObjectName("backdrop");
    connect(backdrop_, &QCheckBox::clicked, this, [this](bool on) {
        vm().setBackdropEnabled(on);
        refreshAfterEdit();
    });
    layout->addWidget(backdrop_);
    iconSet_ = new ChoiceBox(nullptr, "iconSetPicker");
    // The index is a position in allCases<IconSet>(), which works because refresh adds the titles
    // in that same order.
    connect(iconSet_, &ChoiceBox::picked, this, [this](int index) {
        if (index < 0 || index >= int(caseCount<IconSet>()))
            return;
        vm().editConfiguration(
            [index](BuildConfiguration& c) { c.system.iconSet = allCases<IconSet>()[size_t(index)].value; });
    });
    layout->addWidget(labelledRow(uiText("Icon set"), 120, iconSet_, this, "iconSetRow"));
    // The first callback opens the file chooser and stores the archive picked there; the second
    // clears the stored archive. Inside the lambda, this->context() is the member function, as the
    // plain name would mean the constructor's parameter, which is not captured.
    picasso96_ = new FilePickerRow(
        context, uiText("P96 iComp archive"), uiText("(optional .lha / iComp .adf)"), uiText("Choose"),
        [this] {
            chooseURL(this->context(), this, uiText("Select Picasso96 iComp archive"),
                      shownText(DisplayRules::picasso96PanelMessage()),
                      vm().sectionPackages().p96IcompArchiveURL, {"lha", "lzh", "adf"},
                      [this](const std::filesystem::path& archive) { vm().setIcompP96Archive(archive); });
        },
        [this] { vm().setIcompP96Archive(std::nullopt); }, this, "picasso96ArchiveRow");
    layout->addWidget(picasso96_);
    // Has to stay at the end: refresh dereferences every control created above, and these pointers
    // have no value until they are assigned.
    follow();
}

// Copies the stored values into the controls. The custom rows and the preset row exclude each
// other, so exactly one of the two is meant to be shown, but the hidden controls are filled as
// well and are up to date when the mode is switched.
void DisplayCard::refresh() {
    const auto& screen = vm().sectionScreen();
    setChecked(custom_, screen.useCustomScreenMode);
    setShown(customRows_, screen.useCustomScreenMode);
    setShown(presetRow_, !screen.useCustomScreenMode);
    width_->setValue(screen.customScreenWidth);
    height_->setValue(screen.customScreenHeight);
    framerate_->setValue(screen.customScreenFramerate);
    setChecked(interlace_, screen.customScreenInterlace);
    preset_->refresh();
    const auto& depths = depthChoices_.wbDepths();
    // The titles are kept between refreshes and made anew only when update reports a change. They
    // must match the depths in order and number, because the index found below is applied to both.
    if (depthChoices_.update(vm())) {
        depthTitles_.clear();
        for (const int64_t each : depths)
            depthTitles_ << shownText(DisplayRules::depthText(each));
    }
    // Stays -1 when the stored depth is not on offer. With depths 2, 4 and 8, a stored 4 gives
    // index 1 and a stored 5 gives -1, which shows no selection and leaves the stored value
    // untouched.
    int depth = -1;
    for (size_t i = 0; i < depths.size(); ++i)
        if (depths[i] == screen.wbColorDepth)
            depth = int(i);
    depth_->setChoices(depthTitles_, depth);
    setChecked(backdrop_, screen.backdropEnabled);
    QStringList iconSets;
    int iconSet = -1;
    for (size_t i = 0; i < caseCount<IconSet>(); ++i) {
        iconSets << shownText(DisplayRules::iconSetText(allCases<IconSet>()[i].value));
        if (allCases<IconSet>()[i].value == vm().sectionSystem().iconSet)
            iconSet = int(i);
    }
    iconSet_->setChoices(iconSets, iconSet);
    picasso96_->setPath(vm().sectionPackages().p96IcompArchiveURL);
    // The archive cannot be chosen here while the build is set to use the user's own files.
    picasso96_->setRowEnabled(!vm().sectionMedia().useUserFiles);
}

// ---- FrameThrower ----

FrameThrowerCard::FrameThrowerCard(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("frameThrowerCard");
    auto* layout = column(this, 8);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(cardTitle(uiText("FrameThrower"), header));
    headerRow->addStretch(1);
    enable_ = new QCheckBox(uiText("Enable"), header);
    enable_->setObjectName("frameThrowerEnable");
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        editUnicam(vm(), [on](auto& u) { u.enabled = on; });
        refreshAfterEdit();
    });
    headerRow->addWidget(enable_);
    layout->addWidget(header);

    // Everything below the header goes into this container, so switching the feature off hides it
    // in one step while the stored settings stay.
    details_ = new QWidget(this);
    details_->setObjectName("frameThrowerDetails");
    auto* detail = column(details_, 8);
    detail->addWidget(new SymbolNote("info.circle", shownText(DisplayRules::frameThrowerNote()), details_,
                                     "frameThrowerNote"));
    adapter_ = new SegmentedControl;
    adapter_->setObjectName("unicamAdapter");
    // The captions are fixed here, so their order has to agree with allCases<UnicamAdapterType>(),
    // which the handler indexes, and with refresh, which selects 0 for standard and 1 for anything
    // else.
    adapter_->setSegments({uiText("Standard"), uiText("C790 (A1200)")}, -1);
    // An index out of range stores nothing, yet refreshAfterEdit is still called.
    connect(adapter_, &SegmentedControl::chosen, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<UnicamAdapterType>()))
            editUnicam(vm(), [index](auto& u) {
                u.adapterType = allCases<UnicamAdapterType>()[size_t(index)].value;
            });
        refreshAfterEdit();
    });
    detail->addWidget(labelledRow(uiText("Adapter"), 80, adapter_, details_, "adapterRow"));
    mode_ = new SegmentedControl;
    mode_->setObjectName("unicamMode");
    // The same agreement holds for the mode: position 0 is integer in refresh, and the handler
    // reads the position from allCases<UnicamMode>().
    mode_->setSegments({uiText("Integer"), uiText("Smooth")}, -1);
    connect(mode_, &SegmentedControl::chosen, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<UnicamMode>()))
            editUnicam(vm(), [index](auto& u) { u.mode = allCases<UnicamMode>()[size_t(index)].value; });
        refreshAfterEdit();
    });
    detail->addWidget(labelledRow(uiText("Mode"), 80, mode_, details_, "modeRow"));
    autostart_ = new QCheckBox(uiText("Autostart"), details_);
    autostart_->setObjectName("unicamAutostart");
    connect(autostart_, &QCheckBox::clicked, this, [this](bool on) {
        editUnicam(vm(), [on](auto& u) { u.autostart = on; });
        refreshAfterEdit();
    });
    detail->addWidget(autostart_);
    scaling_ = new ChoiceBox(nullptr, "unicamScaling");
    // The reference captures are fine because editUnicam runs the change before it returns. The
    // position refers to scalingChoices, the list from which refresh builds the menu.
    connect(scaling_, &ChoiceBox::picked, this, [this](int index) {
        const auto& choices = DisplayRules::scalingChoices();
        if (index >= 0 && index < int(choices.size()))
            editUnicam(vm(), [&](auto& u) { u.scaling = choices[size_t(index)]; });
    });
    sizeW_ = new WholeNumberField([this](int64_t v) { editUnicam(vm(), [v](auto& u) { u.sizeW = v; }); },
                                  nullptr, "unicamWidth");
    sizeH_ = new WholeNumberField([this](int64_t v) { editUnicam(vm(), [v](auto& u) { u.sizeH = v; }); },
                                  nullptr, "unicamHeight");
    sizeW_->setPlaceholderText("W");
    sizeH_->setPlaceholderText("H");
    sizeW_->setFixedWidth(60);
    sizeH_->setFixedWidth(60);
    detail->addWidget(controlsRow(details_, {{uiText("Scaling"), 80}, {uiText("Size"), 40}, {QString(), 0}},
                                  {scaling_, sizeW_, new QLabel("x"), sizeH_}, "scalingRow"));
    brightness_ = percentSlider(nullptr, "unicamBrightness");
    brightnessValue_ = sliderValueLabel(nullptr, "brightnessValue");
    // valueChanged comes for each new position, many of which mean the same whole number. Going
    // from 4210 to 4290 stays at 42, so the comparison skips the edit; reaching 4300 stores 43.
    connect(brightness_, &QSlider::valueChanged, this, [this](int position) {
        const int64_t value = DisplayRules::sliderValue(position / 100.0);
        if (value != vm().unicamSettings().brightness)
            editUnicam(vm(), [value](auto& u) { u.brightness = value; });
    });
    detail->addWidget(controlsRow(details_, {{uiText("Brightness"), 80}}, {brightness_, brightnessValue_},
                                  "brightnessRow"));
    contrast_ = percentSlider(nullptr, "unicamContrast");
    contrastValue_ = sliderValueLabel(nullptr, "contrastValue");
    connect(contrast_, &QSlider::valueChanged, this, [this](int position) {
        const int64_t value = DisplayRules::sliderValue(position / 100.0);
        if (value != vm().unicamSettings().contrast)
            editUnicam(vm(), [value](auto& u) { u.contrast = value; });
    });
    detail->addWidget(
        controlsRow(details_, {{uiText("Contrast"), 80}}, {contrast_, contrastValue_}, "contrastRow"));
    layout->addWidget(details_);
    follow();
}

// Copies the stored capture settings into the controls, including those in the hidden details, so
// that they are right as soon as the feature is enabled.
void FrameThrowerCard::refresh() {
    const auto& unicam = vm().unicamSettings();
    setChecked(enable_, unicam.enabled);
    setShown(details_, unicam.enabled);
    adapter_->setSelected(unicam.adapterType == UnicamAdapterType::standard ? 0 : 1);
    mode_->setSelected(unicam.mode == UnicamMode::integer ? 0 : 1);
    setChecked(autostart_, unicam.autostart);
    QStringList scalings;
    int scaling = -1;
    const auto& choices = DisplayRules::scalingChoices();
    for (size_t i = 0; i < choices.size(); ++i) {
        scalings << QString::fromStdString(DisplayRules::scalingText(choices[i]));
        if (choices[i] == unicam.scaling)
            scaling = int(i);
    }
    scaling_->setChoices(scalings, scaling);
    sizeW_->setValue(unicam.sizeW);
    sizeH_->setValue(unicam.sizeH);
    // Brightness and contrast follow the same steps, so one loop handles both. With 42 stored and
    // the handle at 4275 nothing moves; without that test, a refresh during a drag would pull the
    // handle back to 4200.
    for (auto [slider, label, value] : {std::tuple{brightness_, brightnessValue_, unicam.brightness},
                                        std::tuple{contrast_, contrastValue_, unicam.contrast}}) {
        // The slider follows the stored value unless it already stands within that whole number.
        if (DisplayRules::sliderValue(slider->value() / 100.0) != value) {
            // setValue sends valueChanged, and its handler would write the position back as an
            // edit. The blocker prevents this, which matters most when clamping: a stored 150 puts
            // the handle at 10000, and without the blocker 100 would replace it. The label still
            // shows 150.
            const QSignalBlocker quiet(slider);
            slider->setValue(int(std::clamp<int64_t>(value, 0, 100) * 100));
        }
        setLabelText(label, QString::number(value));
    }
}

// ---- PiStorm board and USB ----

PiStormBoardCard::PiStormBoardCard(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("pistormBoardCard");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("PiStorm Board"), this));
    board_ = new ChoiceBox(this, "pistormBoardPicker");
    board_->setMaximumWidth(320);
    // The position counts through allCases<PiStormBoard>(), in the order refresh uses for the
    // titles.
    connect(board_, &ChoiceBox::picked, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<PiStormBoard>()))
            editHardware(
                vm(), [index](auto& h) { h.pistormBoard = allCases<PiStormBoard>()[size_t(index)].value; });
    });
    layout->addWidget(board_, 0, Qt::AlignLeft);
    // Created empty, since its text depends on the stored board and is set by refresh.
    note_ = new SymbolNote("cpu", {}, this, "pistormBoardNote");
    layout->addWidget(note_);
    follow();
}

// Builds the titles and finds the selected position in one pass, so the two cannot get out of
// step. The note is taken from the same stored board.
void PiStormBoardCard::refresh() {
    const auto board = vm().sectionHardware().pistormBoard;
    QStringList titles;
    int selected = -1;
    for (size_t i = 0; i < caseCount<PiStormBoard>(); ++i) {
        titles << shownText(displayName(allCases<PiStormBoard>()[i].value));
        if (allCases<PiStormBoard>()[i].value == board)
            selected = int(i);
    }
    board_->setChoices(titles, selected);
    note_->setText(shownText(DisplayRules::pistormBoardNote(board)));
}

PiStormUSBCard::PiStormUSBCard(BuildScreenContext& context, QWidget* parent) : SectionView(context, parent) {
    setObjectName("pistormUSBCard");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("USB"), this));
    enable_ = new QCheckBox(uiText("Enable USB (Raspberry Pi 4 / CM4)"), this);
    enable_->setObjectName("pistormUSBEnable");
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        editHardware(vm(), [on](auto& h) { h.pistormUSBEnabled = on; });
        refreshAfterEdit();
    });
    layout->addWidget(enable_);
    layout->addWidget(
        new SymbolNote("cable.connector", shownText(DisplayRules::pistormUSBNote()), this, "pistormUSBNote"));
    atBoot_ = new QCheckBox(uiText("Start USB at boot"), this);
    atBoot_->setObjectName("pistormUSBAtBoot");
    connect(atBoot_, &QCheckBox::clicked, this, [this](bool on) {
        editHardware(vm(), [on](auto& h) { h.pistormUSBAtBoot = on; });
        refreshAfterEdit();
    });
    layout->addWidget(atBoot_);
    startText_ = captionLabel({}, this, "pistormUSBStartText");
    layout->addWidget(startText_);
    follow();
}

// The boot option and its text are shown only while USB is enabled. Disabling USB does not clear
// the stored boot choice, so it is back when USB is enabled again.
void PiStormUSBCard::refresh() {
    const auto& hardware = vm().sectionHardware();
    setChecked(enable_, hardware.pistormUSBEnabled);
    setShown(atBoot_, hardware.pistormUSBEnabled);
    setShown(startText_, hardware.pistormUSBEnabled);
    setChecked(atBoot_, hardware.pistormUSBAtBoot);
    setLabelText(startText_, shownText(DisplayRules::pistormUSBStartText(hardware.pistormUSBAtBoot)));
}

// ---- Network ----

NetworkCard::NetworkCard(BuildScreenContext& context, QWidget* parent) : SectionView(context, parent) {
    setObjectName("networkCard");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("Network"), this));
    stack_ = new NetworkStackPicker(vm());
    layout->addWidget(labelledRow(uiText("Stack"), 80, stack_, this, "networkStackRow"));
    note_ = captionLabel({}, this, "networkStackNote", 0.75);
    layout->addWidget(note_);
    // One row serves two archives. Both callbacks look up the stack when they run, not when the
    // card is built, so choosing and clearing act on the archive of the stack selected at that
    // moment.
    roadshow_ = new FilePickerRow(
        context, uiText("Roadshow LHA"), uiText("(optional .lha)"), uiText("Choose"),
        [this] {
            if (vm().sectionNetwork().networkStack == NetworkStack::roadshowFull)
                vm().chooseRoadshowFull();
            else
                vm().chooseRoadshowDemo();
        },
        [this] {
            // The full archive is cleared through its own view model method, and the return keeps
            // the demo archive as it is. For any other stack it is the demo archive that is
            // cleared.
            if (vm().sectionNetwork().networkStack == NetworkStack::roadshowFull) {
                vm().selectRoadshowFullArchive(std::nullopt);
                return;
            }
            vm().editConfiguration([](BuildConfiguration& c) { c.network.roadshowDemoURL.reset(); });
        },
        this, "roadshowRow");
    layout->addWidget(roadshow_);
    layout->addWidget(new WiFiRows(context, this));
    follow();
}

void NetworkCard::refresh() {
    const auto& network = vm().sectionNetwork();
    stack_->refresh();
    const auto note = DisplayRules::networkStackNote(network.networkStack);
    // A stack without a note hides the label and also empties it, so no text of an earlier stack
    // remains.
    setShown(note_, note.has_value());
    setLabelText(note_, shownText(note.value_or("")));
    const auto row = DisplayRules::roadshowRow(network);
    setShown(roadshow_, row.has_value());
    // Two optionals are at work: no row means that the stack takes no archive and the picker is
    // hidden, while a row without a file name means that it takes one but none is set, so the
    // picker is shown with no path.
    if (row) {
        roadshow_->setPath(row->fileName ? std::optional<QString>(shownText(*row->fileName)) : std::nullopt);
        roadshow_->setRowEnabled(!vm().sectionMedia().useUserFiles);
    }
}

// ---- the section ----

DisplayAndNetworkSection::DisplayAndNetworkSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("displayAndNetworkSection");
    auto* layout = column(this, 12);
    // The members keep the widgets that sectionPanel returns, and those are what refresh shows and
    // hides. The order of the list below is the order on screen.
    display_ = sectionPanel(new DisplayCard(context), this);
    frameThrower_ = sectionPanel(new FrameThrowerCard(context), this);
    board_ = sectionPanel(new PiStormBoardCard(context), this);
    usb_ = sectionPanel(new PiStormUSBCard(context), this);
    network_ = sectionPanel(new NetworkCard(context), this);
    for (QWidget* card : {display_, frameThrower_, board_, usb_, network_})
        layout->addWidget(card);
    follow();
}

// Decides only which cards are visible, from the interface mode and the target platform. The
// values inside a card are the business of that card's own refresh.
void DisplayAndNetworkSection::refresh() {
    const auto cards = DisplayRules::cards(context().uiMode(), vm().targetPlatform());
    setShown(display_, cards.display);
    setShown(frameThrower_, cards.frameThrower);
    setShown(board_, cards.pistormBoard);
    setShown(usb_, cards.usb);
    setShown(network_, cards.network);
}

} // namespace Orvane
