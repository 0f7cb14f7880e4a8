#pragma once
// Command routing, the seam between the shell and its panes.
//
// Every command is a QAction that carries its number (platform/commandids.h)
// in QAction::data(). When an action is triggered, the main frame offers the
// number along a chain of CommandTargets and stops at the first that takes it:
//
//   the active pane of the active fax window (its form or its image window)
//     -> the other pane of that window -> that fax window's document
//     -> the fax window -> the main frame -> the application object.
//
// Without an active fax window the chain starts at the main frame. The same
// chain answers "is this command handled, and how does it look" through
// OnUpdateCommand: the first target that handles the number fills the state;
// when no target handles it, the action is disabled. The frame refreshes the
// actions when a menu is about to show, when the focus or the active fax
// window changes, and when a target asks for it (RequestCommandUpdate), never
// by polling.
//
// A target answers only the numbers it knows and returns false for all
// others, so that they pass on down the chain.
namespace platform {

struct CommandState {
  bool enabled = true;
  bool checkable = false;  // shown as a pressed/released button or a ticked item
  bool checked = false;
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // Runs command `id`; true when this target handled it.
  virtual bool OnCommand(int id) = 0;
  // True when this target handles `id`; then `state` says how it looks.
  virtual bool OnUpdateCommand(int id, CommandState& state) = 0;
};

// Asks the shell to refresh the enabled and checked state of every action
// soon (after the current event). Panes call it when their state changes in a
// way the shell cannot see (a picture loaded, a delivery started). Does
// nothing until the shell installs its refresher.
void RequestCommandUpdate();
using CommandUpdateHook = void (*)();
void SetCommandUpdateHook(CommandUpdateHook hook);

}  // namespace platform
