#pragma once

#include "Platform/DesktopEntryIndex.h"
#include "Platform/DesktopWindow.h"
#include "Platform/RunningApplication.h"

#include <memory>

namespace murmelo {

// Names the application behind a window through its desktop entry; without an
// entry, through the window's WM_CLASS and application id.
class RunningApplicationResolver {
public:
    explicit RunningApplicationResolver(std::shared_ptr<DesktopEntryIndex> index);

    RunningApplication resolve(const DesktopWindow &window);

private:
    std::shared_ptr<DesktopEntryIndex> m_index;
};

} // namespace murmelo
