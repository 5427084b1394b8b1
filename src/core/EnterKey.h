#pragma once
// Enter or Return (also the keypad's, without other modifiers) on a widget
// runs an action and is taken, as a double click does on a grid.

#include <functional>

class QWidget;

// The filter lives as long as the widget.
void RunOnEnterKey(QWidget *widget, std::function<void()> action);
