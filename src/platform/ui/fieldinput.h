#pragma once
// Numbers typed into a dialog's edit field. A value that is not a number in
// the allowed range is refused with a message that names the range, and the
// field gets the focus with its text selected, ready to be typed over.
class QLineEdit;

namespace platform {

// A whole number from min to max: "Please enter an integer between min and max."
bool ReadIntegerField(QLineEdit* edit, int min, int max, int& out);
// A number from 0 to max (decimal point "."): "Please enter a number between 0 and max."
bool ReadNumberField(QLineEdit* edit, double max, double& out);

}  // namespace platform
