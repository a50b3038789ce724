// The in-memory host's application, command bars and user actions.
#include "host/memory_app.h"

#include <algorithm>

#include "platform/settings_store.h"
#include "platform/spelling.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "host/word_items.h"

namespace sonavel::host {

namespace mem {

namespace {

class MemControl;
class MemBar;

// Every control that has had a click subscriber, so a click reaches the
// subscribers of all controls with the clicked control's tag.
struct ClickRegistry {
  // Weak references, so that being listed here does not keep a control alive after its bar has
  // gone.
  std::vector<std::weak_ptr<MemControl>> controls;
};

// Controls must be owned by a shared_ptr, as add() makes them: subscribing and clicking both ask
// for a pointer to the control itself.
class MemControl : public CommandBarControl, public std::enable_shared_from_this<MemControl> {
 public:
  MemControl(MemBar* bar, int type, bool temporary, std::u16string parameter,
             std::shared_ptr<ClickRegistry> registry)
      : bar_(bar), type_(type), temporary_(temporary), parameter_(std::move(parameter)),
        registry_(std::move(registry)) {}
  int type() const override { return type_; }
  std::u16string caption() const override { return caption_; }
  void setCaption(const std::u16string& v) override { caption_ = v; }
  std::u16string tooltipText() const override { return tooltip_; }
  void setTooltipText(const std::u16string& v) override { tooltip_ = v; }
  std::u16string tag() const override { return tag_; }
  void setTag(const std::u16string& v) override { tag_ = v; }
  bool beginGroup() const override { return beginGroup_; }
  void setBeginGroup(bool v) override { beginGroup_ = v; }
  bool visible() const override { return visible_; }
  void setVisible(bool v) override { visible_ = v; }
  int faceId() const override { return faceId_; }
  void setFaceId(int v) override { faceId_ = v; }
  std::u16string parameter() const override { return parameter_; }
  void setParameter(const std::u16string& v) override { parameter_ = v; }
  bool temporary() const override { return temporary_; }
  CommandBar* parent() override;

  Connection onClick(ClickHandler handler) override {
    if (handlers_->empty()) {
      // Entries of destroyed controls are dropped whenever one is added, so bars that are rebuilt
      // again and again do not leave theirs behind.
      std::erase_if(registry_->controls, [](const std::weak_ptr<MemControl>& c) { return c.expired(); });
      registry_->controls.push_back(weak_from_this());
    }
    // The ids rise and the map is sorted by them, so handlers run in the order they subscribed.
    long id = nextHandler_++;
    handlers_->emplace(id, std::move(handler));
    // The connection holds the map weakly: ending it after the control is gone does nothing.
    std::weak_ptr<std::map<long, ClickHandler>> weak = handlers_;
    return Connection([weak, id] {
      if (auto h = weak.lock()) h->erase(id);
    });
  }

  void execute() override {
    // A handler may delete the bar and with it the last other reference to this control, which
    // must live until the loop is done.
    auto keep = shared_from_this();
    bool cancelDefault = false;
    // This control's subscribers first, then those of the other controls
    // with the same tag (in the order they were first subscribed to).
    std::vector<std::shared_ptr<MemControl>> targets{keep};
    // An empty tag links nothing, or a click on one untagged control would reach the others. The
    // targets are gathered before any handler runs, because a handler may subscribe and so change
    // the registry.
    if (!tag_.empty())
      for (auto& weak : registry_->controls)
        if (auto c = weak.lock(); c && c != keep && c->tag_ == tag_) targets.push_back(c);
    for (auto& target : targets) {
      // Handlers may add or remove subscriptions while they run, so the loop goes over a copy of
      // the ids. One added to this target meanwhile waits for the next click.
      std::vector<long> ids;
      for (auto& [id, h] : *target->handlers_) ids.push_back(id);
      for (long id : ids) {
        auto it = target->handlers_->find(id);
        if (it == target->handlers_->end()) continue;  // unsubscribed by an earlier handler
        // A copy, since a handler that ends its own subscription erases the stored function while
        // it is being called.
        ClickHandler h = it->second;
        // The handler gets the clicked control, even when it subscribed to another one with the
        // same tag.
        h(*this, cancelDefault);
      }
    }
  }

  // Someone may hold the control longer than its bar exists. After this, parent() gives null
  // instead of a dangling pointer.
  void orphan() { bar_ = nullptr; }

 private:
  MemBar* bar_;
  int type_;
  bool temporary_;
  std::u16string caption_, tooltip_, tag_, parameter_;
  bool beginGroup_ = false, visible_ = true;
  int faceId_ = 0;
  // Shared only so that connections can watch it through a weak pointer.
  std::shared_ptr<std::map<long, ClickHandler>> handlers_ =
      std::make_shared<std::map<long, ClickHandler>>();
  long nextHandler_ = 0;
  std::shared_ptr<ClickRegistry> registry_;
};

class MemControls : public CommandBarControls {
 public:
  MemControls(MemBar* bar, std::shared_ptr<ClickRegistry> registry) : bar_(bar), registry_(std::move(registry)) {}
  long count() override { return static_cast<long>(controls_.size()); }
  // Counts from 1, as the callers do: item(1) is controls_[0].
  ControlPtr item(long index) override {
    if (index < 1 || index > count()) throw HostError("集合中没有这一项");
    return controls_[index - 1];
  }
  ControlPtr add(int type, std::optional<int>, const std::optional<std::u16string>& parameter,
                 std::optional<long> before, bool temporary) override {
    if (type != kControlButton) throw HostError("只支持按钮");
    auto c = std::make_shared<MemControl>(bar_, type, temporary, parameter.value_or(u""), registry_);
    // A position from 1 to count() inserts before that control: with three controls, 2 puts the
    // new one between the first and second. A missing or out-of-range position appends.
    if (before && *before >= 1 && *before <= count())
      controls_.insert(controls_.begin() + (*before - 1), c);
    else
      controls_.push_back(c);
    return c;
  }
  void orphanAll() {
    for (auto& c : controls_) c->orphan();
  }

 private:
  MemBar* bar_;
  std::shared_ptr<ClickRegistry> registry_;
  std::vector<std::shared_ptr<MemControl>> controls_;
};

}  // namespace

class MemCommandBars : public CommandBars {
 public:
  explicit MemCommandBars(MemApplication& app) : app_(app) {}
  long count() override { return static_cast<long>(bars_.size()); }
  BarPtr item(long index) override;
  BarPtr item(const std::u16string& name) override;
  BarPtr add(const std::optional<std::u16string>& name, std::optional<int> position, bool menuBar,
             bool temporary) override;
  std::vector<BarPtr> all() override;
  void remove(CommandBar* bar);
  void removeTemporary();
  MemApplication& app() { return app_; }
  // The controls with click subscribers, of every bar of this application.
  std::shared_ptr<ClickRegistry> registry = std::make_shared<ClickRegistry>();

 private:
  MemApplication& app_;
  std::vector<std::shared_ptr<CommandBar>> bars_;
  // Numbers the bars added without a name. It is not lowered when a bar is deleted, so a number is
  // not given twice in one collection.
  long generated_ = 0;
};

namespace {

// A null owner marks a bar as deleted or cut off from its collection. Its properties can still be
// read, but showing or deleting it throws.
class MemBar : public CommandBar, public std::enable_shared_from_this<MemBar> {
 public:
  MemBar(MemCommandBars* owner, std::u16string name, int position, bool temporary)
      : owner_(owner), name_(std::move(name)), position_(position), temporary_(temporary),
        controls_(this, owner->registry) {}
  // Controls held elsewhere may outlive the bar, so they must forget it first.
  ~MemBar() override { controls_.orphanAll(); }
  std::u16string name() const override { return name_; }
  void setName(const std::u16string& v) override { name_ = v; }
  int position() const override { return position_; }
  void setPosition(int v) override {
    if (v < kBarLeft || v > kBarPopup) throw HostError("工具栏位置无效");
    position_ = v;
  }
  bool visible() const override { return visible_; }
  // A popup shows only through showPopup(); its visibility stays off.
  void setVisible(bool v) override { visible_ = position_ == kBarPopup ? false : v; }
  bool temporary() const override { return temporary_; }
  CommandBarControls& controls() override { return controls_; }
  void showPopup(std::optional<int> x, std::optional<int> y) override {
    if (!owner_) throw HostError("工具栏已被删除");
    if (position_ != kBarPopup) throw HostError("只有弹出菜单才能弹出显示");
    owner_->app().popupShown(shared_from_this(), x, y);
  }
  void deleteBar() override {
    if (!owner_) throw HostError("工具栏已被删除");
    // Removing the bar from the collection may drop the last other reference to it, while this
    // method is still running.
    auto keep = shared_from_this();
    MemCommandBars* o = owner_;
    // Cleared before the removal, so the bar counts as deleted from here on; the saved pointer is
    // used for the last step.
    owner_ = nullptr;
    controls_.orphanAll();
    o->remove(this);
  }
  bool alive() const { return owner_ != nullptr; }
  void detachOwner() { owner_ = nullptr; }

 private:
  MemCommandBars* owner_;
  std::u16string name_;
  int position_;
  bool temporary_;
  bool visible_ = false;
  MemControls controls_;
};

// Defined only here, because converting to the base class needs MemBar to be complete.
CommandBar* MemControl::parent() { return bar_; }

}  // namespace

BarPtr MemCommandBars::item(long index) {
  if (index < 1 || index > count()) throw HostError("集合中没有这一项");
  return bars_[index - 1];
}

// The case of the name does not matter, and the first match wins. An unknown name gives null,
// whereas an index out of range throws.
BarPtr MemCommandBars::item(const std::u16string& name) {
  std::u16string key = text::lower(name);
  for (auto& b : bars_)
    if (text::lower(b->name()) == key) return b;
  return nullptr;
}

BarPtr MemCommandBars::add(const std::optional<std::u16string>& name, std::optional<int> position,
                           bool, bool temporary) {
  int pos = position.value_or(kBarFloating);
  // Checked before a bar of the same name is deleted, so a refused call leaves the collection as
  // it was.
  if (pos < kBarLeft || pos > kBarPopup) throw HostError("工具栏位置无效");
  std::u16string n;
  if (name && !name->empty()) {
    n = *name;
    // A bar of that name is replaced: a popup rebuilt at every right-click
    // would otherwise collide with the one of the previous click.
    if (BarPtr old = item(n)) old->deleteBar();
  } else {
    n = u"自定义 " + text::number(++generated_);
  }
  auto bar = std::make_shared<MemBar>(this, n, pos, temporary);
  bars_.push_back(bar);
  return bar;
}

// Returns a copy, so a caller may delete bars while going through it.
std::vector<BarPtr> MemCommandBars::all() { return {bars_.begin(), bars_.end()}; }

void MemCommandBars::remove(CommandBar* bar) {
  std::erase_if(bars_, [bar](const std::shared_ptr<CommandBar>& b) { return b.get() == bar; });
}

void MemCommandBars::removeTemporary() {
  // Goes over the copy, because deleteBar() erases from bars_.
  for (auto& b : all())
    if (b->temporary()) b->deleteBar();
  // The remaining bars may be held elsewhere and outlive this collection, which quit() replaces
  // next, so they must not keep a pointer to it. The cast holds because add() puts nothing but
  // MemBar objects into bars_.
  for (auto& b : bars_) static_cast<MemBar&>(*b).detachOwner();
}

// ---- MemApplication ----

MemApplication::MemApplication(const platform::SettingsStore* settings)
    : settings_(settings),
      bars_(std::make_unique<MemCommandBars>(*this)),
      sinks_(std::make_shared<std::map<long, ApplicationEvents*>>()) {}

MemApplication::~MemApplication() {
  // The documents were given a reference to this application, so they go first, while its other
  // members still exist.
  docs_.clear();
}

// The document opened last is the active one; closing it makes the one before it active again.
MemDocument& MemApplication::active() {
  if (docs_.empty()) throw HostError("没有打开的文档");
  return *docs_.back();
}

CommandBars& MemApplication::commandBars() { return *bars_; }

bool MemApplication::checkSpelling(const std::u16string& word) {
  std::u16string path = settings_ ? settings_->text(settings::keys::SpellDictionary)
                                  : std::u16string(settings::keys::SpellDictionary.fallback);
  // The dictionary is loaded at the first check and again when its path in the settings changes.
  if (!spell_ || path != spellPath_) {
    // Dropped before loading, so after a failure there is no checker and the next call tries
    // again.
    spell_.reset();
    try {
      spell_ = std::make_unique<platform::SpellChecker>(text::toUtf8(path));
    } catch (const std::exception& e) {
      throw HostError(e.what());
    }
    // Recorded only once loading has succeeded.
    spellPath_ = path;
  }
  return spell_->check(word);
}

void MemApplication::doEvents() {
  if (pump_) pump_();
  // Counted after the pump and before the first action: if two are waiting and the first queues a
  // third, the third waits for the next call. The test for empty is still needed, as an action may
  // call doEvents() itself and drain the queue.
  std::size_t n = actions_.size();
  for (std::size_t i = 0; i < n && !actions_.empty(); ++i) {
    // Taken off the queue before it runs, so a nested call does not run it again.
    auto action = std::move(actions_.front());
    actions_.pop_front();
    action();
  }
}

// The sink is not owned: it must live at least until its connection ends.
Connection MemApplication::subscribe(ApplicationEvents* sink) {
  long id = nextSink_++;
  sinks_->emplace(id, sink);
  std::weak_ptr<std::map<long, ApplicationEvents*>> weak = sinks_;
  return Connection([weak, id] {
    if (auto s = weak.lock()) s->erase(id);
  });
}

// A copy in subscription order, so a handler that subscribes or unsubscribes does not disturb the
// loop that is calling it.
std::vector<ApplicationEvents*> MemApplication::sinks() const {
  std::vector<ApplicationEvents*> out;
  for (auto& [id, s] : *sinks_) out.push_back(s);
  return out;
}

// Commands may nest, and only the outermost opens a group. Its model is remembered because another
// document may be active by the time the command ends, and the group must be closed on the model
// where it was opened.
void MemApplication::beginCommand(const std::u16string& name) {
  if (commandDepth_++ == 0) {
    commandModel_ = docs_.empty() ? nullptr : docs_.back()->modelPtr();
    if (commandModel_) commandModel_->beginGroup(name);
  }
}

void MemApplication::endCommand() {
  // An end without a matching begin is ignored, which keeps the depth from going below zero.
  if (commandDepth_ == 0) return;
  if (--commandDepth_ == 0 && commandModel_) {
    commandModel_->endGroup();
    commandModel_.reset();
  }
}

Document& MemApplication::open(std::shared_ptr<DocumentModel> model) {
  if (!model) throw HostError("没有文档");
  auto doc = std::make_shared<MemDocument>(*this, std::move(model));
  docs_.push_back(doc);
  return *doc;
}

Document& MemApplication::openText(std::u16string_view text) {
  return open(DocumentModel::fromPlainText(text));
}

std::shared_ptr<DocumentModel> MemApplication::activeModel() { return active().modelPtr(); }

void MemApplication::closeDocument() {
  if (!docs_.empty()) docs_.pop_back();
}

void MemApplication::quit() {
  // Must come before the collection is replaced, since it cuts the bars' pointers to the old one.
  // The new, empty collection keeps commandBars() usable afterwards.
  bars_->removeTemporary();
  bars_ = std::make_unique<MemCommandBars>(*this);
  docs_.clear();
  lastPopup_.reset();
}

void MemApplication::fireSelectionChange() {
  // The active document is looked up again for each sink, as a handler may have opened or closed
  // one.
  for (ApplicationEvents* s : sinks()) s->windowSelectionChange(active().selection());
}

void MemApplication::userSelect(long start, long end, StoryId story) {
  active().selection().place(story, start, end);
  fireSelectionChange();
}

void MemApplication::userType(std::u16string_view typed) {
  MemSelection& sel = active().selection();
  DocumentModel& m = active().model();
  std::u16string t(typed);
  if (options_.autoFormatAsYouTypeReplaceQuotes()) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      // The first typed character is judged by the document text before the selection, later ones
      // by the typed text. A quoted word typed at the start of a story gets an opening quote first
      // and, after its last letter, a closing one.
      bool opening = (i == 0 ? (sel.start() == 0 || m.charAt(sel.story(), sel.start() - 1) == u' ' ||
                                m.charAt(sel.story(), sel.start() - 1) == kParagraphMark)
                             : (t[i - 1] == u' ' || t[i - 1] == u'\n'));
      if (t[i] == u'\'') t[i] = opening ? u'\u2018' : u'\u2019';
      else if (t[i] == u'"') t[i] = opening ? u'\u201C' : u'\u201D';
    }
  }
  // Done after the quotes, whose loop still looks for the plain line break.
  for (char16_t& c : t)
    if (c == u'\n') c = kParagraphMark;
  // Read before the edit and set again once the caret has moved, so further typing continues in
  // the same format.
  Format f = sel.pendingFormat();
  EditGroup g(m, u"键入");
  long at = active().replace(sel.story(), sel.start(), sel.end(), t, f);
  // If the text went in at 10 and has three characters, the caret goes to 13.
  long after = at + static_cast<long>(t.size());
  sel.place(sel.story(), after, after);
  sel.pending() = f;
  fireSelectionChange();
}

bool MemApplication::userRightClick(long pos) {
  MemSelection& sel = active().selection();
  // A click within the selection keeps it, both ends included: with 5 to 9 selected, 9 keeps it
  // and 10 moves the caret there.
  if (sel.story() != kMainStory || pos < sel.start() || pos > sel.end()) sel.place(kMainStory, pos, pos);
  bool cancel = false;
  // One flag passes through the sinks in turn, so each sees what the earlier ones set, and the
  // last value decides.
  for (ApplicationEvents* s : sinks()) s->windowBeforeRightClick(sel, cancel);
  if (!cancel) ++builtinMenus_;
  return cancel;
}

bool MemApplication::userDoubleClick(long pos) {
  MemSelection& sel = active().selection();
  // Placed before the sinks are called, so that they find the selection at the click.
  sel.place(kMainStory, pos, pos);
  bool cancel = false;
  for (ApplicationEvents* s : sinks()) s->windowBeforeDoubleClick(sel, cancel);
  if (!cancel) {
    auto items = wordItems(active().model(), kMainStory, sel.start(), sel.start());
    // Without a word at that place the caret stays, and the change is still announced.
    if (!items.empty()) sel.place(kMainStory, items.front().first, items.front().second);
    fireSelectionChange();
  }
  return cancel;
}

void MemApplication::queueUserAction(std::function<void()> action) {
  actions_.push_back(std::move(action));
}

void MemApplication::queuePopupChoice(const std::u16string& caption) {
  popupChoices_.push_back(caption);
}

void MemApplication::popupShown(const BarPtr& bar, std::optional<int> x, std::optional<int> y) {
  lastPopup_ = bar;
  // Queued choices come before the presenter, so a popup can be answered without being shown.
  if (presenter_ && popupChoices_.empty()) {
    presenter_(bar, x, y);
    return;
  }
  if (popupChoices_.empty()) return;
  std::u16string choice = popupChoices_.front();
  // One choice is used up per popup, even when no visible control has that caption.
  popupChoices_.pop_front();
  CommandBarControls& cs = bar->controls();
  for (long i = 1; i <= cs.count(); ++i) {
    ControlPtr c = cs.item(i);
    if (c->visible() && c->caption() == choice) {
      c->execute();
      // Leaves at once: the handler may have deleted the bar or changed its controls, so the loop
      // must not go on.
      return;
    }
  }
}

}  // namespace mem

std::unique_ptr<MemoryApplication> createMemoryApplication(const platform::SettingsStore* settings) {
  return std::make_unique<mem::MemApplication>(settings);
}

}  // namespace sonavel::host
