#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Orvane/core/cardread/CardReadCancel.hpp"
#include "Orvane/core/cardread/PartitionImportRequest.hpp"
#include "Orvane/core/cardread/TransferStatus.hpp"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Orvane {

class FileDialogs;
class PartitionImportModel;
class SymbolNote;
class TransferProgressView;

// The partitions of an image, card or network disk, with their details and warnings, to choose
// from. An image's chosen partitions enter the layout at once; a card's are first copied into an
// image file the user names, with the copy's progress, a Cancel that stops it and its error.
class PartitionImportSheet : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    PartitionImportSheet(PartitionImportModel& imports, PartitionImportRequest request,
                         std::shared_ptr<FileDialogs> dialogs, QWidget* parent = nullptr,
                         Clock now = std::chrono::system_clock::now);

    const PartitionImportRequest& request() const { return request_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::optional<TransferStatus>& reading() const { return reading_; }
    const std::optional<std::string>& readError() const { return readError_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* checkBox(const std::string& candidateID) const;
    TransferProgressView* progressView() const { return progress_; }

    void setCandidateChosen(const std::string& id, bool chosen);
    void confirm();
    // Saves the chosen partitions of the card to `to` (the save panel's answer).
    void saveCardPartitions(const std::filesystem::path& to);
    // The name the save panel proposes for the card's partitions.
    std::string proposedFileName() const;
    void reject() override;

private:
    void refresh();
    std::vector<PartitionImportRequest::Candidate> chosen() const;
    QWidget* candidateRow(const PartitionImportRequest::Candidate& candidate, QWidget* parent,
                          std::optional<int64_t> romVersion);

    PartitionImportModel& imports_;
    PartitionImportRequest request_;
    std::shared_ptr<FileDialogs> dialogs_;
    Clock now_;
    std::set<std::string> selected_;
    std::optional<TransferStatus> reading_;
    std::optional<std::string> readError_;
    std::shared_ptr<CardReadCancel> cancelFlag_ = std::make_shared<CardReadCancel>();
    std::map<std::string, QCheckBox*> boxes_;
    TransferProgressView* progress_;
    SymbolNote* errorNote_;
    QPushButton* cancel_;
    QPushButton* confirm_ = nullptr;
};

} // namespace Orvane
