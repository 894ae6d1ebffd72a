// What the in-place form controls need of the form-field windows that own
// them. The field windows themselves live with the form editing; the controls
// only call through these interfaces.
#pragma once

class WidgetButtonField
{
public:
    virtual ~WidgetButtonField() = default;
    // Runs the push-button field's action (link, named action, submit, reset
    // or import); nothing for a field without one.
    virtual void RunAction() = 0;
};

class WidgetRadioField
{
public:
    virtual ~WidgetRadioField() = default;
    // Writes the button's check state into its form field after a click.
    virtual void OnValueChanged() = 0;
    // Unchecks every other checked button of the same group; called just
    // before a radio button becomes checked.
    virtual void ClearGroup() = 0;
};
