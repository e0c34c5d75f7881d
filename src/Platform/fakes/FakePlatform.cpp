// The fakes are header-only; this unit gives the library something to build.
#include "Platform/fakes/FakeActiveWindowSource.h"
#include "Platform/fakes/FakeKeystrokePoster.h"
#include "Platform/fakes/FakePasteboard.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Platform/fakes/FakeSingleInstance.h"
#include "Platform/fakes/FakeStatusItem.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Platform/fakes/FakeUserDefaults.h"
