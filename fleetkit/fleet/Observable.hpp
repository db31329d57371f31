#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace FleetKit {

// Ends a subscription when it goes (or on reset()).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
        if (auto cancel = std::exchange(cancel_, {}))
            cancel();
    }

private:
    std::function<void()> cancel_;
};

// A field the windows watch: a getter, and a subscription fired only when a new value differs
// from the current one. It lives on its owner's executor (the main thread) and holds no lock.
template <typename T> class Observable {
public:
    explicit Observable(T initial = T()) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        if (value == value_)
            return;
        value_ = std::move(value);
        auto observers = *observers_; // an observer may unsubscribe while it is told
        for (const auto& [id, observer] : observers)
            observer(value_);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> observer) {
        const int id = nextID_++;
        (*observers_)[id] = std::move(observer);
        return Subscription([observers = std::weak_ptr(observers_), id] {
            if (auto held = observers.lock())
                held->erase(id);
        });
    }

private:
    T value_;
    std::shared_ptr<std::map<int, std::function<void(const T&)>>> observers_ =
        std::make_shared<std::map<int, std::function<void(const T&)>>>();
    int nextID_ = 0;
};

} // namespace FleetKit
