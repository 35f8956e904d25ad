/*
 * Keeps the open cards of one editor as entries, each owning a frame whose body is a scaled holder
 * around the content. open() finds or adds an entry, build() makes the content and wires the
 * frame, place() gives a new frame its bounds, and close() stores those bounds before dropping the
 * entry. Frame callbacks look their entry up again by kind and index instead of holding a pointer
 * to it. The host lives in the hosts() map and leaves it when its editor is deleted; a shared
 * alive flag stops queued closes from reaching a destroyed host.
 */
#include "ui/cards/CardHostImpl.h"

#include "core/Counts.h"
#include "flow/FlowParams.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Tips.h"
#include "ui/VantileEditor.h"
#include "ui/cards/ArpCard.h"
#include "ui/cards/BigFilterCard.h"
#include "ui/cards/CurveCards.h"
#include "ui/cards/DiceSheet.h"
#include "ui/cards/GlitchCard.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/RobinCard.h"
#include "ui/cards/ShaperCard.h"
#include "ui/controls/ValueReadout.h"

#include <algorithm>

namespace vtl::ui {

namespace {

// The flow modules keep one card per module instance; the other kinds one
// card each, retargeted on demand.
bool perInstance(CardKind kind)
{
    return flowCardOf(kind).has_value();
}

// Brings an index into the range of its kind, so that lookups, stored places and builders agree on
// one number: with ten LFOs, index 99 becomes 9 and -1 becomes 0. A route index is only kept from
// going negative here; open() checks it against the patch's route list.
int normalise(CardKind kind, int index)
{
    if (const std::optional<flow::Card> card = flowCardOf(kind))
        return std::clamp(index, 0, flow::cardInstances(*card) - 1);
    switch (kind) {
    case CardKind::Shaper:
    case CardKind::Arp:
    case CardKind::Glitch:
    case CardKind::Robin: break; // above
    case CardKind::Lfo: return std::clamp(index, 0, kNumLfos - 1);
    case CardKind::WarpCurve: return std::clamp(index, 0, kNumOscillators - 1);
    case CardKind::BigFilter: return std::clamp(index, 0, kNumFilters - 1);
    case CardKind::DistortionCurve: return std::clamp(index, 0, kNumFxSlots - 1);
    case CardKind::RouteCurve:
    case CardKind::DiceSheet: break;
    }
    return std::max(index, 0);
}

// Where a closed card's place and size are kept.
int placeKey(CardKind kind, int index)
{
    // Arp instance 2 gives 1002, while the single LFO card gives 4000 whatever LFO it shows. Keys
    // of different kinds stay apart as long as an instance index is below 1000.
    return int(kind) * 1000 + (perInstance(kind) ? index : 0);
}

// Guards the array access in build(), since a CardKind can be cast from any int.
bool validKind(CardKind kind)
{
    return int(kind) >= 0 && int(kind) < int(cardBuilders().size());
}

} // namespace

// The table is filled once, on first use, and returned by mutable reference, so an assignment to a
// slot affects later builds. Only the warp curve builder uses the sub-index.
std::array<CardBuilder, kNumCardKinds>& cardBuilders()
{
    static std::array<CardBuilder, kNumCardKinds> builders = [] {
        std::array<CardBuilder, kNumCardKinds> b;
        b[size_t(CardKind::Shaper)] = [](UiContext& context, int index, int) {
            return cards::makeShaperCard(context, index);
        };
        b[size_t(CardKind::Arp)] = [](UiContext& context, int index, int) {
            return cards::makeArpCard(context, index);
        };
        b[size_t(CardKind::Glitch)] = [](UiContext& context, int index, int) {
            return cards::makeGlitchCard(context, index);
        };
        b[size_t(CardKind::Robin)] = [](UiContext& context, int index, int) {
            return cards::makeRobinCard(context, index);
        };
        b[size_t(CardKind::Lfo)] = [](UiContext& context, int index, int) {
            return cards::makeLfoCard(context, index);
        };
        b[size_t(CardKind::WarpCurve)] = [](UiContext& context, int index, int subIndex) {
            return cards::makeWarpCurveCard(context, index, subIndex);
        };
        b[size_t(CardKind::BigFilter)] = [](UiContext& context, int index, int) {
            return std::make_unique<cards::BigFilterCard>(context, index > 0 ? 1 : 0);
        };
        b[size_t(CardKind::RouteCurve)] = [](UiContext& context, int index, int) {
            return cards::makeRouteCurveCard(context, index);
        };
        b[size_t(CardKind::DistortionCurve)] = [](UiContext& context, int index, int) {
            return cards::makeDistortionCurveCard(context, index);
        };
        b[size_t(CardKind::DiceSheet)] = [](UiContext& context, int, int) { return cards::makeDiceSheet(context); };
        return b;
    }();
    return builders;
}

// ---------------------------------------------------------------------------

Frame::Frame(UiContext& ctx, const juce::String& text) : Card(ctx, text), popTips(*ctx.editor)
{
    // True also delivers events from nested children, so a double click that lands on the resizer
    // in the corner still reaches the listener.
    addMouseListener(&corner, true);
    onPoppedOut = [this] { addMouseListener(&popTips, true); };
    onDocked = [this] { removeMouseListener(&popTips); };
}

// Both listeners are members of Frame and are gone before the Card base is destroyed, so they must
// be detached here.
Frame::~Frame()
{
    removeMouseListener(&corner);
    removeMouseListener(&popTips);
}

void Frame::PopTips::mouseEnter(const juce::MouseEvent& e)
{
    if (e.eventComponent != nullptr)
        showTip(editor_, tipOf(*e.eventComponent));
}

void Frame::PopTips::mouseExit(const juce::MouseEvent&)
{
    if (editor_.strip().message().isNotEmpty())
        editor_.strip().setMessage({});
}

void Frame::Corner::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The event may come from a child, so its position is first converted to frame coordinates. In
    // a 400 by 300 frame the hot corner is x above 378 and y above 278.
    const auto at = e.getEventRelativeTo(&frame_).position;
    if (at.x > float(frame_.getWidth() - 22) && at.y > float(frame_.getHeight() - 22) && frame_.onResetSize)
        frame_.onResetSize();
}

// ---------------------------------------------------------------------------

ScaledHolder::ScaledHolder(std::unique_ptr<cards::CardContent> content) : content_(std::move(content))
{
    // The holder itself lets clicks through, so its empty margins act as part of the frame, while
    // the content still receives its own.
    setInterceptsMouseClicks(false, true);
    const auto natural = content_->naturalSize();
    content_->setVisible(true);
    addAndMakeVisible(*content_);
    content_->setBounds(0, 0, natural.width, natural.height);
}

// The content keeps its natural bounds and is scaled by a transform, so cards can lay themselves
// out at fixed coordinates. A 560 by 600 content in a 700 by 300 holder gets min(300/600, 700/560)
// = 0.5 and is shifted right by (700 - 280) / 2 = 210. At the 0.3 floor the content can be larger
// than the holder.
void ScaledHolder::resized()
{
    const auto natural = content_->naturalSize();
    if (natural.width <= 0 || natural.height <= 0)
        return;
    const float w = float(natural.width), h = float(natural.height);
    const float s = std::max(std::min(float(getHeight()) / h, float(getWidth()) / w), 0.3f);
    content_->setBounds(0, 0, natural.width, natural.height);
    content_->setTransform(juce::AffineTransform::scale(s).translated((float(getWidth()) - w * s) / 2.0f, 0.0f));
}

// ---------------------------------------------------------------------------

CardHostImpl::CardHostImpl(const UiContext& ctx) : context(ctx)
{
}

// The alive flag is still true only if the editor has not announced its deletion;
// componentBeingDeleted() clears it and detaches the listener itself. It is cleared here before
// the cards go, so that a queued close does nothing.
CardHostImpl::~CardHostImpl()
{
    // Replaced while its editor lives: stop listening to it.
    if (*alive && context.editor != nullptr)
        context.editor->removeComponentListener(this);
    *alive = false;
    closeAll();
    if (auto* button = diceButton.getComponent())
        button->removeMouseListener(this);
}

// For kinds with a single card the index is ignored, so this returns that card whatever it
// currently shows. open() relies on this to retarget it, and the frame callbacks to find it
// afterwards.
CardHostImpl::Entry* CardHostImpl::find(CardKind kind, int index) const
{
    for (const auto& e : entries)
        if (e->kind == kind && (!perInstance(kind) || e->index == index))
            return e.get();
    return nullptr;
}

// Unlike find(), a single-card kind matches only when its entry has the requested index, and for
// warp curves the sub-index too. With the LFO card on 2, asking for LFO 3 gives null.
CardHostImpl::Entry* CardHostImpl::findExact(CardKind kind, int index, int subIndex) const
{
    if (!validKind(kind))
        return nullptr;
    index = normalise(kind, index);
    auto* e = find(kind, index);
    if (e == nullptr || perInstance(kind))
        return e;
    if (e->index != index || (kind == CardKind::WarpCurve && e->subIndex != subIndex))
        return nullptr;
    return e;
}

// Shows the card for a target: an existing entry is retargeted if needed and raised, otherwise a
// new one is built. Nothing happens for an invalid kind, a missing editor or canvas, or a route
// that is not in the patch.
void CardHostImpl::open(CardKind kind, int index, int subIndex)
{
    if (!validKind(kind) || context.editor == nullptr)
        return;
    index = normalise(kind, index);
    if (kind == CardKind::RouteCurve
        && (context.model == nullptr || index >= int(context.model->patch()->routes.size())))
        return;
    // Cards become siblings of the header, in the same parent component.
    auto* canvas = context.editor->header().getParentComponent();
    if (canvas == nullptr)
        return;

    if (auto* e = find(kind, index)) {
        // A route curve card follows its route through the list: compare
        // with the route it shows now.
        const int shown = kind == CardKind::RouteCurve && e->holder != nullptr ? e->holder->content().index : e->index;
        if (shown != index || e->subIndex != subIndex) {
            e->index = index;
            e->subIndex = subIndex;
            build(*e);
        }
        // A popped-out frame is retargeted but neither shown nor raised here, because it is in a
        // window of its own.
        if (!e->frame->isPoppedOut()) {
            e->frame->setVisible(true);
            e->frame->toFront(false);
        }
        return;
    }

    // The entry goes in before build() runs, so place() counts it when it staggers the cards. It
    // is taken out again if no content came back.
    entries.push_back(std::make_unique<Entry>(Entry{kind, index, subIndex, nullptr, nullptr, {}, {}}));
    auto& e = *entries.back();
    build(e);
    if (e.frame == nullptr || e.holder == nullptr) {
        entries.pop_back();
        return;
    }
    canvas->addAndMakeVisible(*e.frame);
    e.frame->toFront(false);
}

// Makes the content for the entry's target and puts it into the frame. The first call also creates
// the frame and its callbacks; a retarget keeps both and swaps only the body. Without content it
// returns early and leaves the entry's frame and holder as they were.
void CardHostImpl::build(Entry& entry)
{
    const auto& builder = cardBuilders()[size_t(entry.kind)];
    auto content = builder ? builder(context, entry.index, entry.subIndex) : nullptr;
    if (content == nullptr)
        return;
    auto holder = std::make_unique<ScaledHolder>(std::move(content));
    // A plain pointer: ownership moves to frame.body below, and replacing that body destroys the
    // previous content.
    entry.holder = holder.get();

    // Copied for the callbacks, which outlive this call. The index stays good after a retarget:
    // per-instance entries keep theirs, and find() ignores it for the other kinds.
    const CardKind kind = entry.kind;
    const int index = entry.index, subIndex = entry.subIndex;
    if (entry.frame == nullptr) {
        entry.frame = std::make_unique<Frame>(context, entry.holder->content().title());
        auto& frame = *entry.frame;
        frame.closable = true;
        frame.poppable = kind != CardKind::DiceSheet;
        frame.movable = true;
        if (kind != CardKind::DiceSheet) {
            frame.constrainer.setMinimumSize(280, 200);
            frame.constrainer.setMaximumSize(std::max(frame.constrainer.getMaximumWidth(), 280),
                                             std::max(frame.constrainer.getMaximumHeight(), 200));
            frame.resizer = std::make_unique<juce::ResizableCornerComponent>(&frame, &frame.constrainer);
            frame.addAndMakeVisible(*frame.resizer);
        }
        frame.onClose = [this, alive = alive, kind, index, subIndex] {
            // Closing destroys the frame whose button is still running this callback, so it is put
            // off to a later message. By then the host may be gone, which is why the flag is
            // captured by shared pointer and tested before `this` is used.
            juce::MessageManager::callAsync([this, alive, kind, index, subIndex] {
                if (*alive)
                    close(kind, index, subIndex);
            });
        };
        frame.onPresetMenu = [this, kind, index] {
            auto* e = find(kind, index);
            if (e != nullptr && e->holder != nullptr && e->frame->presetPill != nullptr)
                e->holder->content().showPresetMenu(*e->frame->presetPill);
        };
        frame.onResetSize = [this, kind, index] {
            auto* e = find(kind, index);
            if (e == nullptr || e->holder == nullptr)
                return;
            const auto natural = e->holder->content().naturalSize();
            e->frame->setSize(natural.width + 24, natural.height + 54);
        };
    }

    auto& frame = *entry.frame;
    frame.body = std::move(holder);
    frame.addAndMakeVisible(*frame.body);
    frame.resized();

    // Set on each build, because the callback belongs to the content, which is new each time.
    entry.holder->content().onModelChanged = [this, kind, index] {
        if (auto* e = find(kind, index); e != nullptr && e->holder != nullptr)
            refreshHeader(*e, false);
    };
    refreshHeader(entry, true);
    // Zero width means the frame has never been placed. A retargeted card keeps the position and
    // size the user gave it.
    if (frame.getWidth() == 0)
        place(entry);
}

// Restores the bounds saved by close(), or picks defaults, then clamps the position. Size and
// position are looked up separately under the same key.
void CardHostImpl::place(Entry& entry)
{
    const auto natural = entry.holder->content().naturalSize();
    const int key = placeKey(entry.kind, entry.index);
    int w = natural.width + 24, h = natural.height + 54;
    if (const auto it = sizes.find(key); it != sizes.end())
        std::tie(w, h) = it->second;
    int x = 0, y = 0;
    if (const auto it = positions.find(key); it != positions.end()) {
        std::tie(x, y) = it->second;
    } else if (entry.kind == CardKind::DiceSheet) {
        x = 1370 - w;
        y = 82;
    } else {
        // Staggers new cards in five steps. As the second open card, index 1 with a 560 by 600
        // content has w = 584 and s = 2, so x = 14 - 292 + 52 + 700 = 474 and y = 44 + 88 = 132.
        const int s = int(entries.size()) % 5;
        x = entry.index * 14 - w / 2 + s * 26 + 700;
        y = s * 22 + 88;
    }
    // The lower limits win over the upper ones: a card too wide for the area starts at x = 4. For
    // y, a height above 1034 counts as 1034, which gives a limit of 72 and so y = 80.
    x = x < 4 ? 4 : std::min(x, std::max(1396 - w, 4));
    y = y < 80 ? 80 : std::min(y, std::max(1106 - std::min(h, 1034), 80));
    entry.frame->setBounds(x, y, w, h);
}

void CardHostImpl::refreshHeader(Entry& entry, bool rebuildMix)
{
    auto& content = entry.holder->content();
    auto& frame = *entry.frame;
    const auto title = content.title();
    const auto preset = content.presetName();
    // Model changes can come often, so the header is left alone unless its title or preset differs
    // from what was last shown. A build passes rebuildMix and gets past this check.
    if (!rebuildMix && title == entry.shownTitle && preset == entry.shownPreset)
        return;
    entry.shownTitle = title;
    entry.shownPreset = preset;
    if (frame.title != title) {
        frame.title = title;
        frame.resized();
    }
    frame.repaint();
    // The readout is bound to one parameter index, so a build replaces it to match the new target;
    // plain model changes keep it.
    if (rebuildMix && content.mixParam() >= 0) {
        frame.mixLabel = content.mixLabel();
        auto readout = std::make_unique<ValueReadout>(context, content.mixParam());
        readout->label = frame.mixLabel;
        readout->dragSpan = 300.0f;
        readout->inlineLayout = true;
        readout->textSize = 14.0f;
        readout->tip = "Dry/wet of the card";
        frame.mixReadout = std::move(readout);
        frame.addAndMakeVisible(*frame.mixReadout);
        frame.resized();
    }
    if (preset.isNotEmpty())
        frame.setPresetText(preset);
    frame.resized();
    frame.repaint();
}

// For single-card kinds this closes the card whatever target it shows, since find() ignores the
// index.
void CardHostImpl::close(CardKind kind, int index, int)
{
    if (!validKind(kind))
        return;
    auto* e = find(kind, normalise(kind, index));
    if (e == nullptr)
        return;
    // Docked first, so that the bounds saved below are read from the docked frame and not from one
    // inside a window.
    if (e->frame->isPoppedOut())
        e->frame->dock();
    const int key = placeKey(e->kind, e->index);
    positions[key] = {e->frame->getX(), e->frame->getY()};
    sizes[key] = {e->frame->getWidth(), e->frame->getHeight()};
    // This destroys the entry and its frame; `e` must not be used afterwards.
    std::erase_if(entries, [e](const auto& owned) { return owned.get() == e; });
}

bool CardHostImpl::isOpen(CardKind kind, int index, int subIndex) const
{
    return findExact(kind, index, subIndex) != nullptr;
}

void CardHostImpl::closeAll()
{
    // Closes from the newest back through close(), so each place is remembered. If close() did not
    // remove an entry, it is popped directly, which keeps the loop finite.
    while (!entries.empty()) {
        const size_t before = entries.size();
        const auto& last = *entries.back();
        close(last.kind, last.index, last.subIndex);
        if (entries.size() == before)
            entries.pop_back();
    }
}

void CardHostImpl::popOut(CardKind kind, int index, int subIndex)
{
    if (auto* e = findExact(kind, index, subIndex))
        e->frame->popOut();
}

void CardHostImpl::dock(CardKind kind, int index, int subIndex)
{
    if (auto* e = findExact(kind, index, subIndex))
        e->frame->dock();
}

bool CardHostImpl::isPoppedOut(CardKind kind, int index, int subIndex) const
{
    const auto* e = findExact(kind, index, subIndex);
    return e != nullptr && e->frame->isPoppedOut();
}

juce::Component* CardHostImpl::cardComponent(CardKind kind, int index, int subIndex) const
{
    const auto* e = findExact(kind, index, subIndex);
    return e != nullptr ? e->frame.get() : nullptr;
}

// Called when the editor goes away. The host detaches itself and, if the map still holds it,
// removes and destroys itself.
void CardHostImpl::componentBeingDeleted(juce::Component& component)
{
    *alive = false;
    component.removeComponentListener(this);
    if (auto* button = diceButton.getComponent())
        button->removeMouseListener(this);
    diceButton = nullptr;
    auto& map = hosts();
    const auto it = map.find(context.editor);
    // Another host may have taken this editor's slot; that one must not be erased.
    if (it == map.end() || it->second.get() != this)
        return;
    const auto owned = std::move(it->second); // destroys this host on return
    map.erase(it);
}

// Opens the dice menu on the press. The flag then makes a diceAction() call from the same press do
// nothing, so a popup click does not also roll the dice.
void CardHostImpl::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == diceButton.getComponent() && isPopupClick(e.mods)) {
        popupClick = true;
        diceMenuAction();
    }
}

void CardHostImpl::mouseUp(const juce::MouseEvent&)
{
    popupClick = false;
}

void CardHostImpl::diceAction()
{
    if (popupClick) {
        popupClick = false;
        return;
    }
    cards::rollHeaderDice(context);
}

// An effect build shows a menu; otherwise this toggles the dice sheet.
void CardHostImpl::diceMenuAction()
{
    if (context.processor != nullptr && context.processor->isEffectBuild()) {
        cards::showFxDiceMenu(context);
        return;
    }
    if (isOpen(CardKind::DiceSheet, 0, 0))
        close(CardKind::DiceSheet, 0, 0);
    else
        open(CardKind::DiceSheet, 0, 0);
}

// Can be called again for the same editor: an existing map slot is kept, and only the actions are
// assigned anew.
void installEditorServices(UiContext& context)
{
    auto* editor = context.editor;
    if (editor == nullptr)
        return;
    auto& map = hosts();
    if (map.find(editor) == map.end()) {
        auto host = std::make_unique<CardHostImpl>(context);
        editor->addComponentListener(host.get());
        for (auto* child : editor->header().getChildren())
            if (child->getName() == "Dice") {
                host->diceButton = child;
                child->addMouseListener(host.get(), false);
                break;
            }
        map[editor] = std::move(host);
    }
    installTipRouter(context);
    // Looked up on each call: whoever replaces the host replaces the actions.
    const auto hostOf = [editor] {
        const auto it = hosts().find(editor);
        // The cast gives null for a host of another type, in which case the dice actions do
        // nothing.
        return it != hosts().end() ? dynamic_cast<CardHostImpl*>(it->second.get()) : nullptr;
    };
    editor->onDice = [hostOf] {
        if (auto* host = hostOf())
            host->diceAction();
    };
    editor->onDiceMenu = [hostOf] {
        if (auto* host = hostOf())
            host->diceMenuAction();
    };
}

} // namespace vtl::ui
