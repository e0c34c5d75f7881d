#pragma once

namespace murmelo {

// The application life: builds the long-lived objects in their fixed order, hands
// them to the application delegate and runs the event loop until the application quits.
class MurmeloApp {
public:
    static int exec(int argc, char **argv);
};

} // namespace murmelo
