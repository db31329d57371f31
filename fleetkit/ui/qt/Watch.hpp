#pragma once

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

// The signal adapter between the library's observed fields and the widgets that draw them: a
// widget keeps its subscriptions in one of these, declared as its last member, so that they end
// before anything of the widget is taken down (its children included). Main thread, as the
// fields are.
class Watches {
public:
    // Tells `changed` of the field's value now and of every change after.
    template <typename T>
    void watch(Observable<T>& field, std::type_identity_t<std::function<void(const T&)>> changed) {
        changed(field.get());
        list_.push_back(field.subscribe(std::move(changed)));
    }
    // Ends every subscription.
    void clear() { list_.clear(); }

private:
    std::vector<Subscription> list_;
};

} // namespace FleetKit
