#pragma once

#include <cstddef>
#include <cstdint>

namespace murmelo::fuzz {

// Points the XDG folders at a fresh temporary root and sends log lines nowhere, so a
// fuzz run never touches the user's files or the system log. Call once, from
// LLVMFuzzerInitialize.
void isolateProcess();

// Ends the run with the message when a property of the code under test fails, so
// libFuzzer keeps the input as a crash.
void check(bool holds, const char *property);

} // namespace murmelo::fuzz
