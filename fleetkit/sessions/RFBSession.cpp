/*
 * Takes one VNC window from a presence check, through an optional install, to a loop that shows
 * frames, with `phase` telling where it stands. connect() asks the agent, launch() creates a
 * Stream and gives the loop to a worker, and the loop posts its results to the main executor.
 * stream_ identifies the current run: results of a loop are applied only while its Stream is still
 * that one, so stop() can abandon a run without waiting for it. Hover lookups and file drops go
 * through the agent and need no stream.
 */
#include "fleetkit/sessions/RFBSession.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/fleet/VncPassword.hpp"
#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/sessions/DropTarget.hpp"

namespace FleetKit {

namespace {

// Only the return code of this command is used: connect() takes 0 as installed and any other code
// as not installed.
constexpr const char* presenceCheck = "List SYS:Programs/AmiVNC/AmiVNC.020 LFORMAT=%N";

// Strips spaces and tabs at both ends. In "\t Workbench " the first kept character is at 2 and the
// last at 10, so 10 - 2 + 1 = 9 characters remain. A blank name returns early, so the second
// search cannot fail.
std::string trimmedName(const std::string& name) {
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

// No value means the file could not be opened or read; an empty file gives empty data instead.
// dropFiles() skips the first and uploads the second.
std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

} // namespace

// State shared between the main executor and the worker that runs the loop. `cancelled` is atomic
// because stop() sets it on one thread while the loop reads it on another.
struct RFBSession::Stream {
    explicit Stream(std::weak_ptr<WorkerPool> workers) : input(std::move(workers)) {}
    std::shared_ptr<RFBClient> client;
    std::atomic<bool> cancelled{false};
    // Pointer and key events leave in the order the user made them.
    SerialQueue input;
};

std::shared_ptr<RFBSession> RFBSession::make(std::shared_ptr<Executor> main,
                                             std::shared_ptr<WorkerPool> workers,
                                             std::shared_ptr<FleetSecrets> secrets,
                                             std::shared_ptr<TlsPins> pins, Options options) {
    return std::shared_ptr<RFBSession>(
        new RFBSession(std::move(main), std::move(workers), std::move(secrets), std::move(pins), options));
}

RFBSession::RFBSession(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                       std::shared_ptr<FleetSecrets> secrets, std::shared_ptr<TlsPins> pins, Options options)
    : main_(std::move(main)), workers_(std::move(workers)), secrets_(std::move(secrets)),
      pins_(std::move(pins)), options_(options) {}

// The loop owns a share of its Stream and would go on without the session, so it has to be told to
// end.
RFBSession::~RFBSession() {
    stop();
}

// Needs machine_ to be set; the callers test that first. They build the client on the main
// executor and move it into the worker's closure, so no worker reads machine_.
AmigaClient RFBSession::agent() const {
    return AmigaClient(machine_->host, machine_->port, machine_->token, machine_->transport, pins_);
}

// Only the first call has an effect, since machine_ is not cleared again, not even by stop().
// Later attempts go through connect().
void RFBSession::start(const Machine& machine) {
    if (machine_)
        return;
    machine_ = machine;
    connect();
}

void RFBSession::connect() {
    if (!machine_)
        return;
    phase.set({Phase::Kind::checking, {}});
    statusLine.set("checking AmiVNC on " + machine_->host + "\u2026");
    std::weak_ptr<RFBSession> weak = weak_from_this();
    // There are three results: an exception from the agent goes offline, a zero return code
    // launches, and any other code offers the install.
    runBlocking<bool>(
        *workers_, main_, [agent = agent()] { return agent.exec(presenceCheck, 15).rc == 0; },
        [weak](Outcome<bool> installed) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!installed.ok()) {
                // Nothing is known about AmiVNC: offering to install it through an agent that
                // cannot be reached would fail the same way. Retry is what helps.
                self->goOffline("cannot ask the agent about AmiVNC: " + installed.errorText());
            } else if (*installed.value) {
                self->launch();
            } else {
                self->phase.set({Phase::Kind::needsInstall, {}});
                self->statusLine.set("AmiVNC isn\u2019t installed on " + self->machine_->name + ".");
            }
        });
}

void RFBSession::installAmiVNC() {
    if (!machine_)
        return;
    phase.set({Phase::Kind::installing, {}});
    statusLine.set("installing AmiVNC via bundra (downloading from Aminet)\u2026");
    std::weak_ptr<RFBSession> weak = weak_from_this();
    runBlocking<AmiVNCOutcome>(
        *workers_, main_, [agent = agent()] { return agent.installAmiVNC(); },
        [weak](Outcome<AmiVNCOutcome> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            // Folds an exception into the same shape as a refusal reported by the agent, so both
            // end in the offline phase with a message. Success goes straight to launch() without a
            // second presence check.
            const AmiVNCOutcome result =
                outcome.ok() ? *outcome.value : AmiVNCOutcome{false, outcome.errorText()};
            if (result.ok) {
                self->launch();
            } else {
                self->phase.set({Phase::Kind::offline, result.message});
                self->statusLine.set(result.message);
            }
        });
}

void RFBSession::goOffline(const std::string& why) {
    phase.set({Phase::Kind::offline, why});
    statusLine.set("offline: " + why);
}

void RFBSession::launch() {
    if (!machine_)
        return;
    phase.set({Phase::Kind::starting, {}});
    statusLine.set("starting AmiVNC\u2026");
    // Read once on the main executor, so that the port and the mode given to startAmiVNC() agree
    // even if `fast` changes later.
    const bool fastMode = fast.get();
    const uint16_t port = fastMode ? options_.fastRfbPort : options_.rfbPort;
    auto stream = std::make_shared<Stream>(workers_);
    stream->client = std::make_shared<RFBClient>(machine_->host, port);
    // Set before the worker starts, because onMain compares the worker's Stream with it.
    stream_ = stream;
    std::weak_ptr<RFBSession> weak = weak_from_this();
    auto main = main_;
    workers_->run([weak, main, stream, agent = agent(), secrets = secrets_, fastMode] {
        // Runs something on the main executor and waits for it; false when the session or this
        // stream has gone meanwhile.
        const auto onMain = [&](std::function<void(RFBSession&)> work) {
            // The lock and the result live on the heap, shared with the posted closure, because
            // the wait may give up before that closure runs; locals would then be gone.
            auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
            auto result = std::make_shared<std::optional<bool>>();
            main->post([weak, stream, work, done, result] {
                auto self = weak.lock();
                // Tested on the main executor, where stream_ is replaced, so the run cannot be
                // swapped between this test and the work.
                const bool current = self && self->stream_ == stream && !stream->cancelled;
                if (current)
                    work(*self);
                std::lock_guard lock(done->first);
                *result = current;
                done->second.notify_all();
            });
            std::unique_lock lock(done->first);
            // Waking every 100 ms lets the worker leave after stop() or the end of the session,
            // even if the main executor does not get to the closure.
            while (!done->second.wait_for(lock, std::chrono::milliseconds(100),
                                          [&] { return result->has_value(); })) {
                if (stream->cancelled || weak.expired())
                    return false;
            }
            return **result;
        };
        try {
            const std::string password = VncPassword::get(*secrets);
            try {
                agent.startAmiVNC(fastMode, password);
            } catch (const std::exception&) {
                // A server that did not start shows up as a failed connection below.
            }
            RFBClient& client = *stream->client;
            client.handshake(password, 10);
            // The size is known only after the handshake. `phase` is set last, so whoever reacts
            // to the streaming phase finds the size and the status line already in place.
            const bool connected = onMain([&client](RFBSession& self) {
                self.screenSize.set({double(client.width()), double(client.height())});
                self.statusLine.set(std::to_string(client.width()) + "\u00d7" +
                                    std::to_string(client.height()) + " \u2014 " +
                                    trimmedName(client.name()));
                self.phase.set({Phase::Kind::streaming, {}});
            });
            if (!connected)
                return;
            // The loop asks again only after a frame, so this first request is what sets it going.
            client.requestUpdate(false);
            while (!stream->cancelled) {
                // No frame means going round again without a new request, which keeps a single one
                // outstanding and gives `cancelled` a regular look.
                SharedFrame frame = client.pumpOnce(0.5);
                if (!frame)
                    continue;
                // The next update is asked for only once this image is on show.
                if (!onMain([frame](RFBSession& self) { self.image.set(frame); }))
                    return;
                client.requestUpdate(true);
            }
        } catch (const std::exception& error) {
            if (stream->cancelled)
                return; // stopped while reading: the window asked for it
            const std::string why = error.what();
            main->post([weak, stream, why] {
                // A run that fails late must not put its error over the phase of the run that
                // replaced it.
                if (auto self = weak.lock(); self && self->stream_ == stream)
                    self->goOffline(why);
            });
        }
    });
}

void RFBSession::setFast(bool value) {
    if (value == fast.get() || !machine_)
        return;
    // Set before connect(), since launch() reads it to pick the port. The old stream is stopped
    // first, so its loop can no longer publish anything.
    fast.set(value);
    stop();
    connect();
}

void RFBSession::stop() {
    if (!stream_)
        return;
    // The flag goes up before the close: closing can make a pending read throw, and the loop tells
    // a wanted stop from a broken connection by this flag.
    stream_->cancelled = true;
    stream_->client->close();
    stream_.reset();
}

void RFBSession::pointerEvent(uint8_t mask, double x, double y) {
    if (!stream_)
        return;
    cursor.set(std::make_pair(x, y));
    // The cursor keeps its fractions while the server gets whole pixels, cut towards zero: 10.9
    // becomes 10. The closure holds the client itself, so an event still queued after stop() has a
    // valid object to call.
    stream_->input.run([client = stream_->client, mask, x = int64_t(x), y = int64_t(y)] {
        try {
            client->sendPointer(x, y, mask);
        } catch (const std::exception&) {
            // The stream reports a broken connection.
        }
    });
}

void RFBSession::keyEvent(uint32_t keysym, bool down) {
    if (!stream_)
        return;
    // Uses the same queue as the pointer, so a key held during a click reaches the server before
    // the click.
    stream_->input.run([client = stream_->client, keysym, down] {
        try {
            client->sendKey(keysym, down);
        } catch (const std::exception&) {
        }
    });
}

void RFBSession::refreshHoverWindows() {
    if (!machine_)
        return;
    dropTarget.set("\u2026");
    std::weak_ptr<RFBSession> weak = weak_from_this();
    runBlocking<FleetUITree>(
        *workers_, main_, [agent = agent()] { return FleetUITree::parse(agent.uiTree()); },
        [weak](Outcome<FleetUITree> tree) {
            // A failed lookup leaves the previous windows in place.
            if (auto self = weak.lock(); self && tree.ok())
                self->hoverWindows.set(tree.value->windows);
        });
}

void RFBSession::showFinalToast(const std::string& message) {
    toast.set(message);
    std::weak_ptr<RFBSession> weak = weak_from_this();
    // The text is compared so that an old timer spares a newer message. With the default 3.5 s, if
    // A appears at 0 s and B at 2 s, the timer of A finds B at 3.5 s and leaves it; B goes at 5.5
    // s.
    main_->postAfter(options_.toastLife, [weak, message] {
        if (auto self = weak.lock(); self && self->toast.get() == message)
            self->toast.set(std::nullopt);
    });
}

// One worker uploads the files in order. It holds copies and a weak pointer, so uploads go on if
// the session ends and only their toasts are dropped.
void RFBSession::dropFiles(const std::vector<std::filesystem::path>& files, double x, double y) {
    if (!machine_)
        return;
    std::weak_ptr<RFBSession> weak = weak_from_this();
    auto main = main_;
    const auto options = options_;
    workers_->run([weak, main, files, x, y, agent = agent(), options] {
        const auto setToast = [&](std::string text) {
            main->post([weak, text] {
                if (auto self = weak.lock())
                    self->toast.set(text);
            });
        };
        // Used when the window tree cannot be fetched or parsed. The target is worked out once, so
        // all the files of a drop go to the same directory even if windows move meanwhile.
        std::string destination = "RAM:";
        try {
            destination = dropTargetPath(FleetUITree::parse(agent.uiTree()).windows, x, y);
        } catch (const std::exception&) {
        }
        const size_t count = files.size();
        std::vector<std::string> uploaded;
        std::optional<std::string> failed;
        for (size_t k = 0; k < count; ++k) {
            const auto data = readWholeFile(files[k]);
            if (!data)
                continue;
            const std::string name = files[k].filename().string();
            // A volume or a trailing slash needs no separator: "RAM:" gives "RAM:a.txt", while
            // "Work:Docs" gives "Work:Docs/a.txt".
            const std::string remote = destination.back() == ':' || destination.back() == '/'
                                           ? destination + name
                                           : destination + "/" + name;
            // The second of three files gets "[2/3] "; a single file gets no counter.
            const std::string prefix =
                count == 1 ? std::string() : "[" + std::to_string(k + 1) + "/" + std::to_string(count) + "] ";
            const std::string line = "\u2191 " + prefix + name + " \u2192 " + destination;
            setToast(line + "\u2026");
            // Strictly larger: with the default limit a file of exactly 16,777,216 bytes shows the
            // plain line.
            const bool percentages = int64_t(data->size()) > options.percentAbove;
            try {
                agent.sendFile(remote, *data, options.uploadChunk, [&](double fraction) {
                    // The fraction is cut, not rounded, so 0.999 shows 99% and 100% appears only
                    // at 1.0.
                    setToast(percentages ? line + "  " + std::to_string(int(fraction * 100)) + "%"
                                         : line + "\u2026");
                });
                uploaded.push_back(name);
            } catch (const std::exception&) {
                // The loop goes on with the next file. A later failure replaces this name, so the
                // final toast names the last one that failed.
                failed = name;
            }
        }
        // A failure takes precedence over the list of uploaded names. Progress toasts have no
        // timer; the final one goes through showFinalToast(), which removes it after its time.
        std::optional<std::string> final;
        if (failed) {
            final = "\u2717 upload failed: " + *failed;
        } else if (!uploaded.empty()) {
            std::string names;
            for (const auto& name : uploaded)
                names += (names.empty() ? "" : ", ") + name;
            final = "\u2191 " + names + " \u2192 " + destination;
        }
        if (final) {
            main->post([weak, message = *final] {
                if (auto self = weak.lock())
                    self->showFinalToast(message);
            });
        }
    });
}

} // namespace FleetKit
