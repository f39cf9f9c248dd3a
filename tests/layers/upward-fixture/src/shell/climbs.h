// A window-logic header that reaches the composition above it: the check must refuse it.
#pragma once
#include "shell/geometry.h"
#include "app/shell_services.h"
