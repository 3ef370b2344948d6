// The download runner of this system's host: Qt's event loop.
#pragma once

#include "binding/download_runner.h"
