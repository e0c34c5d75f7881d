#pragma once

#include <cstdint>

namespace murmelo {

// The status numbers keychain calls answer with. The Linux keyring layer speaks
// these same numbers, so callers test one set of values everywhere.
using OSStatus = std::int32_t;

namespace KeychainStatus {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus userCanceled = -128;
inline constexpr OSStatus notAvailable = -25291;
inline constexpr OSStatus duplicateItem = -25299;
inline constexpr OSStatus itemNotFound = -25300;
inline constexpr OSStatus interactionNotAllowed = -25308;
inline constexpr OSStatus interactionRequired = -25315;
inline constexpr OSStatus decode = -26275;
inline constexpr OSStatus internal = -26276;
inline constexpr OSStatus missingEntitlement = -34018;
} // namespace KeychainStatus

} // namespace murmelo
