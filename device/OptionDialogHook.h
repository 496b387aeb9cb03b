#pragma once

#include <functional>

/// Shows the hotel-code dialog modally and returns when it has closed. The Qt layer installs it at
/// start-up, so the Qt-free device can open the dialog; headless it stays empty.
extern std::function<void()> OptionDialogHook;
