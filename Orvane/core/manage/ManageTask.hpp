#pragma once

#include <QPointer>

#include <memory>
#include <utility>

#include "Orvane/core/manage/MainThreadHop.hpp"
#include "Orvane/core/manage/ManageSoftwareModel.hpp"

namespace Orvane {

// One running operation of the software manager, seen from its worker: the environment and the
// log it may use there, and the hop by which it reads and writes the model on the main thread.
// When the model has gone, a hop throws OwnerGone and the operation unwinds.
class ManageSoftwareModel::Task {
public:
    explicit Task(ManageSoftwareModel& model) : env(model.env_), log(model.logSink()), model_(&model) {}

    template <typename F> auto main(F f) { return runOnMainThread(model_, std::move(f)); }
    // Appends a line in order with the task's other hops.
    void appendLog(const std::string& line) {
        main([line](ManageSoftwareModel& m) { m.appendLog(line); });
    }

    const std::shared_ptr<const ManageEnvironment> env;
    const Log log;

private:
    QPointer<ManageSoftwareModel> model_;
};

} // namespace Orvane
