#pragma once

namespace murmelo {

// The desktop's light or dark appearance, as the interface follows it.
enum class ColorScheme { light, dark };

} // namespace murmelo
