// The fakes are header-only; this unit gives the library something to build.
#include "Platform/fakes/FakeActiveWindowSource.h"
#include "Platform/fakes/FakeSingleInstance.h"
#include "Platform/fakes/FakeStatusItem.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Platform/fakes/FakeUserDefaults.h"
