// Command bars of the host: toolbars, popup menus and their buttons, named
// after the word processor's command-bar objects.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/events.h"

namespace sonavel::host {

// Bar positions (msoBarLeft 0, Top 1, Right 2, Bottom 3, Floating 4, Popup 5).
enum BarPosition : int { kBarLeft = 0, kBarTop = 1, kBarRight = 2, kBarBottom = 3,
                         kBarFloating = 4, kBarPopup = 5 };
// Control types (msoControlButton 1).
inline constexpr int kControlButton = 1;

class CommandBar;
class CommandBarControl;

// Click(Ctrl, CancelDefault) of a button.
using ClickHandler = std::function<void(CommandBarControl& ctrl, bool& cancelDefault)>;

class CommandBarControl {
 public:
  virtual ~CommandBarControl() = default;
  virtual int type() const = 0;
  virtual std::u16string caption() const = 0;
  virtual void setCaption(const std::u16string& caption) = 0;
  virtual std::u16string tooltipText() const = 0;
  virtual void setTooltipText(const std::u16string& text) = 0;
  virtual std::u16string tag() const = 0;
  virtual void setTag(const std::u16string& tag) = 0;
  virtual bool beginGroup() const = 0;
  virtual void setBeginGroup(bool on) = 0;
  virtual bool visible() const = 0;
  virtual void setVisible(bool on) = 0;
  // The built-in face (icon) number of a button.
  virtual int faceId() const = 0;
  virtual void setFaceId(int id) = 0;
  virtual std::u16string parameter() const = 0;
  virtual void setParameter(const std::u16string& text) = 0;
  virtual bool temporary() const = 0;
  // The bar holding this control (null once the bar was deleted).
  virtual CommandBar* parent() = 0;

  // Subscribes to the Click event; the subscription lasts while the
  // returned connection does.
  virtual Connection onClick(ClickHandler handler) = 0;
  // Clicks the control as the user would: every subscriber runs, in the
  // order of subscription. As in the word processor, a click also reaches
  // the subscribers of every other control with the same non-empty tag
  // (deleted ones included), after this control's own: a reference moved to
  // a menu entry keeps serving the toolbar button that shares its tag.
  virtual void execute() = 0;
};

using ControlPtr = std::shared_ptr<CommandBarControl>;

class CommandBarControls {
 public:
  virtual ~CommandBarControls() = default;
  virtual long count() = 0;
  // From 1.
  virtual ControlPtr item(long index) = 0;
  // Adds a control (only type 1, a button, is supported). `before` (from 1)
  // inserts before that control; omitted appends.
  virtual ControlPtr add(int type = kControlButton, std::optional<int> id = std::nullopt,
                         const std::optional<std::u16string>& parameter = std::nullopt,
                         std::optional<long> before = std::nullopt, bool temporary = false) = 0;
};

class CommandBar {
 public:
  virtual ~CommandBar() = default;
  virtual std::u16string name() const = 0;
  virtual void setName(const std::u16string& name) = 0;
  virtual int position() const = 0;
  virtual void setPosition(int position) = 0;
  // A popup bar stays invisible: it shows only through showPopup().
  virtual bool visible() const = 0;
  virtual void setVisible(bool on) = 0;
  virtual bool temporary() const = 0;
  virtual CommandBarControls& controls() = 0;
  // Shows a popup bar (position 5) at the mouse pointer, or at x, y in
  // pixels. Returns when the user chose an entry (its Click has run then)
  // or dismissed the menu.
  virtual void showPopup(std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt) = 0;
  // Removes the bar from the host (Delete).
  virtual void deleteBar() = 0;
};

using BarPtr = std::shared_ptr<CommandBar>;

class CommandBars {
 public:
  virtual ~CommandBars() = default;
  virtual long count() = 0;
  // From 1, in the order the bars were added.
  virtual BarPtr item(long index) = 0;
  // The bar of that name (case-insensitive), or null.
  virtual BarPtr item(const std::u16string& name) = 0;
  // A new bar. Without a name it gets a generated one ("自定义 1" ...).
  // Adding a bar under the name of an existing one replaces that bar.
  // A temporary bar disappears when the host closes.
  virtual BarPtr add(const std::optional<std::u16string>& name = std::nullopt,
                     std::optional<int> position = std::nullopt, bool menuBar = false,
                     bool temporary = false) = 0;
  // Every bar, for enumeration.
  virtual std::vector<BarPtr> all() = 0;
};

}  // namespace sonavel::host
