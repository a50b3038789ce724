// Everything of the form layer: forms, controls, dialogs, the headless backend.
#pragma once

#include "ui/controls.h"
#include "ui/describe.h"
#include "ui/dialogs.h"
#include "ui/form.h"
#include "ui/headless.h"
