#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;
class QPushButton;

namespace Orvane {

class BuildScreenContext;

// The row of build actions at the end of the "Image & Build" group: Build (which validates and
// opens the summary), "Use Built Image", and in the advanced mode saving and loading profiles;
// the outcome of the last build in one word, and why a build cannot start.
class BuildActionsSection : public QWidget {
    Q_OBJECT
public:
    // `loadProfile` applies a chosen profile (the main window's own, which can turn the blank-image
    // mode on first).
    BuildActionsSection(BuildScreenContext& context,
                        std::function<void(const std::filesystem::path&)> loadProfile,
                        QWidget* parent = nullptr);

    QPushButton* buildButton() const { return build_; }
    QPushButton* useBuiltImageButton() const { return useBuiltImage_; }
    QPushButton* saveProfileButton() const { return saveProfile_; }
    QPushButton* loadProfileButton() const { return loadProfile_; }
    QLabel* statusWord() const { return status_; }
    QLabel* errorLine() const { return error_; }
    QLabel* layoutNote() const { return layoutNote_; }

    void refresh();

private:
    void chooseProfileToSave();
    void chooseProfileToLoad();

    BuildScreenContext& context_;
    std::function<void(const std::filesystem::path&)> applyProfile_;
    QPushButton* build_;
    QPushButton* useBuiltImage_;
    QPushButton* saveProfile_;
    QPushButton* loadProfile_;
    QLabel* status_;
    QLabel* error_;
    QLabel* layoutNote_;
};

} // namespace Orvane
