/*
 * Defines the one shared dialog hook, empty until something assigns it.
 */
#include "device/OptionDialogHook.h"

std::function<void()> OptionDialogHook;
