// The licensed files page: the user's own Picasso96, Roadshow, IBrowse key and IMP3 registration.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// Reduces a chosen file to what a row shows: "/amiga/Roadshow.lha" becomes "Roadshow.lha". The
// result is empty exactly when the URL is, so a caller that has tested the URL may dereference it.
std::optional<QString> fileNameOf(const FileURL& url) {
    if (!url)
        return std::nullopt;
    return pathText(url->filename());
}

// Three panels come from fileRow(), and the IMP3 panel is put together by hand. A chosen file
// passes acceptsPick() before it is stored in the view model, and refresh() shows what is stored
// there. The page holds no copy of a path or code, only the widgets.
class LicensedFilesPage : public GuidedPage {
public:
    LicensedFilesPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.extras");
        addHeader(
            uiText("Licensed files"),
            uiText("All optional. If you own these commercial add-ons, point the wizard at your files and "
                   "they'll be installed. Leave any blank to skip it."));
        // The callbacks below capture this reference and run long after the constructor has
        // returned. They refer to the view model itself, not to this local name, so the view model
        // must outlive the page.
        MainViewModel& model = vm();

        // The only picker on this page that names file extensions; the others pass an empty list.
        p96_ = fileRow(
            uiText("Picasso96 (iComp) archive"), uiText("(optional .lha / iComp .adf)"),
            [this, &model] {
                chooseURL(
                    context(), this, uiText("Select Picasso96 iComp archive"),
                    uiText("Your paid Picasso96 from iComp — the Picasso96 .lha or the iComp .adf that "
                           "contains it. Required by some RTG cards (e.g. P-Vision); otherwise the shareware "
                           "Picasso96 is auto-downloaded when RTG is active."),
                    model.sectionPackages().p96IcompArchiveURL, {"lha", "lzh", "adf"},
                    [&model](const fs::path& file) {
                        // A refused pick leaves the stored archive as it was. The last argument is
                        // false for a file; the media page passes true for its folder.
                        if (GuidedPages::acceptsPick(model, file, false))
                            model.setIcompP96Archive(file);
                    });
            },
            [&model] { model.setIcompP96Archive(std::nullopt); }, "packages.p96IcompArchiveURL",
            uiText("Picasso96 is the commercial RTG graphics system from **iComp** (www.icomp.de). It drives "
                   "cards such as P-Vision for a fast, many-color Workbench, and is required by some of "
                   "them. On "
                   "PiStorm, VideoCore RTG works without it; supplying it upgrades to the iComp Picasso96 "
                   "core."),
            &p96Panel_);
        // Both storing and clearing go through GuidedPages here, where the Picasso96 and IBrowse
        // rows call the model's setters directly. The current file is read from the network
        // section, not from the packages.
        roadshow_ = fileRow(
            uiText("Roadshow (full) archive"), uiText("(optional Roadshow.lha)"),
            [this, &model] {
                chooseURL(context(), this, uiText("Select Roadshow archive"),
                          uiText("Your licensed Roadshow.lha (full TCP/IP stack). If omitted, the bundled "
                                 "time-limited demo is used."),
                          model.sectionNetwork().roadshowFullURL, {}, [&model](const fs::path& file) {
                              if (GuidedPages::acceptsPick(model, file, false))
                                  GuidedPages::applyRoadshowArchive(model, file);
                          });
            },
            [&model] { GuidedPages::clearRoadshowArchive(model); }, "network.roadshowFullURL",
            uiText("Roadshow is the high-performance AmigaOS TCP/IP stack from **APC&TCP** (www.apc-tcp.de). "
                   "Supply your licensed archive for the **full** stack; otherwise the bundled **demo** "
                   "(15-minute "
                   "sessions) is installed automatically — so your Amiga is networked either way."),
            &roadshowPanel_);
        // One setter serves both ways: a path stores the key file and std::nullopt removes it.
        ibrowse_ = fileRow(
            uiText("IBrowse key file"), uiText("(optional IBrowse .key)"),
            [this, &model] {
                chooseURL(context(), this, uiText("Select IBrowse Key File"),
                          uiText("Your IBrowse registration key file. Used only when IBrowse is installed."),
                          model.sectionPackages().ibrowseKeyFileURL, {}, [&model](const fs::path& file) {
                              if (GuidedPages::acceptsPick(model, file, false))
                                  model.setIBrowseKeyFile(file);
                          });
            },
            [&model] { model.setIBrowseKeyFile(std::nullopt); }, "packages.ibrowseKeyFileURL",
            uiText(
                "IBrowse is the classic graphical web browser of the Amiga, developed today by **Oliver "
                "Roberts**. Your purchased key unlocks the full, nag-free version. Used only when IBrowse is "
                "installed."),
            &ibrowsePanel_);

        // IMP3: a code or a registration file, each kept as entered.
        QVBoxLayout* imp3 = nullptr;
        // Not made by fileRow(), because a code and a file share one row and refresh() enables
        // them by rules of their own.
        column()->addWidget(insetPanel(this, &imp3, "imp3Panel"));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new QLabel(uiText("IMP3 registration"), this);
        label->setFixedWidth(120);
        row->addWidget(label);
        code_ = new QLineEdit(this);
        code_->setObjectName("packages.imp3RegCode");
        code_->setPlaceholderText(uiText("code (optional)"));
        code_->setMaximumWidth(180);
        // textEdited reports the user's typing but not setText(), so the code that refresh() puts
        // into the field isn't sent to the model a second time. The model receives the whole text
        // after each edit, not just once at the end.
        connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
            GuidedPages::setIMP3RegistrationCode(vm(), text.toStdString());
        });
        row->addWidget(code_);
        // Has no text yet; refresh() gives it the chosen file's name or the invitation to choose
        // one.
        imp3File_ = new QPushButton(this);
        imp3File_->setObjectName("packages.imp3RegFileURL");
        connect(imp3File_, &QPushButton::clicked, this, [this, &model] {
            chooseURL(context(), this, uiText("Select IMP3 Registration File"),
                      uiText("Your imp3.reg registration file (alternative to entering the code)."),
                      model.sectionPackages().imp3RegFileURL, {}, [&model](const fs::path& file) {
                          if (GuidedPages::acceptsPick(model, file, false))
                              GuidedPages::setIMP3RegistrationFile(model, file);
                      });
        });
        row->addWidget(imp3File_);
        imp3Clear_ = new QPushButton(uiText("Clear"), this);
        imp3Clear_->setObjectName("packages.imp3RegFileURL.clear");
        // Removing the file also frees the code field again, since refresh() locks that field for
        // as long as a file is set.
        connect(imp3Clear_, &QPushButton::clicked, this,
                [this] { GuidedPages::setIMP3RegistrationFile(vm(), std::nullopt); });
        row->addWidget(imp3Clear_);
        row->addStretch(1);
        imp3->addLayout(row);
        imp3->addWidget(
            noteLabel(uiText("IMP3 is a popular Amiga MP3 player. Registering (enter your code or "
                             "choose the imp3.reg file) unlocks the full version. Used only when "
                             "IMP3 is installed."),
                      this));

        addTip(uiText(
            "Each of these unlocks something genuinely useful — hardware-accelerated graphics "
            "(Picasso96), unlimited networking (Roadshow), a full web browser (IBrowse) and a registered "
            "MP3 player (IMP3) — bought from their vendors. Add a file only if you own that licence; "
            "it's applied just for the matching software, and the build works fine without any of them."));
        // Comes after all rows and panels are made, because refresh() uses them without testing
        // for null.
        follow();
    }

    // Copies the stored choices into the widgets and works out what can be used. The three archive
    // rows depend on the media section's useUserFiles, the code field on a running task and on the
    // registration file, and the Roadshow panel on the hardware.
    void refresh() override {
        MainViewModel& model = vm();
        const auto& packages = model.sectionPackages();
        const bool userFiles = model.sectionMedia().useUserFiles;
        const bool busy = context().isBusy();
        // The paths are set even if the rows are about to be disabled, so files chosen earlier
        // stay visible.
        p96_->setPath(fileNameOf(packages.p96IcompArchiveURL));
        roadshow_->setPath(fileNameOf(model.sectionNetwork().roadshowFullURL));
        ibrowse_->setPath(fileNameOf(packages.ibrowseKeyFileURL));
        // With useUserFiles set, these three rows are locked together. The IMP3 controls aren't
        // part of this rule.
        for (FilePickerRow* row : {p96_, roadshow_, ibrowse_})
            row->setRowEnabled(!userFiles);
        // Hides the whole panel, caption included, when the hardware section calls for no network
        // stack. A stored archive isn't cleared by this.
        setShown(roadshowPanel_, GuidedPages::showsNetworkStack(model.sectionHardware()));
        const QString code = QString::fromStdString(packages.imp3RegCode);
        // setText() moves the cursor to the end and drops the undo history. The comparison spares
        // a user who is typing in the middle of the code, as the model already holds the same text
        // by then.
        if (code_->text() != code)
            code_->setText(code);
        // A code and a file are alternatives: once a file is set the code can't be edited, though
        // it remains readable.
        code_->setEnabled(!busy && !packages.imp3RegFileURL);
        // A file name is shown as it is: an ampersand in it is no mnemonic.
        imp3File_->setText(packages.imp3RegFileURL ? fileNameOf(packages.imp3RegFileURL)->replace("&", "&&")
                                                   : uiText("or choose file"));
        // There is something to clear only while a file is set.
        setShown(imp3Clear_, packages.imp3RegFileURL.has_value());
    }

private:
    // Adds a panel with a picker row and its caption to the page's column. The row is returned so
    // that refresh() can set its path and state, and the frame goes out through `panel` for
    // callers that hide the whole block. `choose` and `clear` are moved into the row, so they
    // can't be used here after that.
    FilePickerRow* fileRow(const QString& title, const QString& placeholder, std::function<void()> choose,
                           std::function<void()> clear, const char* name, const QString& caption,
                           QFrame** panel) {
        // insetPanel() fills this in; the frame it returns is then the parent of both the row and
        // the caption.
        QVBoxLayout* content = nullptr;
        *panel = insetPanel(this, &content, "licensedPanel");
        column()->addWidget(*panel);
        auto* row = new FilePickerRow(context(), title, placeholder, uiText("Choose"), std::move(choose),
                                      std::move(clear), *panel, name);
        content->addWidget(row);
        content->addWidget(noteLabel(caption, *panel));
        return row;
    }

    // The rows that refresh() updates as a group; each belongs to the panel fileRow() made for it.
    FilePickerRow* p96_;
    FilePickerRow* roadshow_;
    FilePickerRow* ibrowse_;
    // Written through the last parameter of fileRow() during construction, which is why their
    // addresses are passed there.
    QFrame* p96Panel_ = nullptr;
    QFrame* roadshowPanel_ = nullptr;
    QFrame* ibrowsePanel_ = nullptr;
    // refresh() keeps these three in step: with a file set, the field is locked, the button shows
    // the name and Clear appears.
    QLineEdit* code_;
    QPushButton* imp3File_;
    QPushButton* imp3Clear_;
};

} // namespace

// The caller gets a finished page that belongs to `parent`.
QWidget* makeLicensedFilesPage(GuidedBuild& guided, QWidget* parent) {
    return new LicensedFilesPage(guided, parent);
}

} // namespace Orvane
