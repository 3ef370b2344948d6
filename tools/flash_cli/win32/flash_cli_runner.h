// The download runner of this system's host: the Windows message loop.
#pragma once

#include "binding/win32/download_runner.h"
