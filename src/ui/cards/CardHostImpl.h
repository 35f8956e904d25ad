#pragma once

#include "ui/cards/Card.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/CardHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vtl::ui {

// Makes the content of one kind of card for (index, sub-index), or none.
using CardBuilder = std::function<std::unique_ptr<cards::CardContent>(UiContext&, int index, int subIndex)>;
// One builder per card kind; an empty one gives no content.
std::array<CardBuilder, kNumCardKinds>& cardBuilders();

// A card frame that routes tips while popped out and resets its size on a
// double click in its bottom-right corner.
class Frame : public Card {
public:
    Frame(UiContext& context, const juce::String& title);
    ~Frame() override;

    // Shows the tip of the hovered component in the editor's status strip.
    class PopTips : public juce::MouseListener {
    public:
        explicit PopTips(plugin::VantileEditor& editor) : editor_(editor) {}
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;

    private:
        plugin::VantileEditor& editor_;
    };

    class Corner : public juce::MouseListener {
    public:
        explicit Corner(Frame& frame) : frame_(frame) {}
        void mouseDoubleClick(const juce::MouseEvent& e) override;

    private:
        Frame& frame_;
    };

    PopTips popTips;
    Corner corner{*this};
    std::function<void()> onResetSize;
};

// Draws one content at its natural size scaled to fit the holder (never below
// 0.3), centred horizontally and top-aligned.
class ScaledHolder : public juce::Component {
public:
    explicit ScaledHolder(std::unique_ptr<cards::CardContent> content);

    cards::CardContent& content() const { return *content_; }
    void resized() override;

private:
    std::unique_ptr<cards::CardContent> content_;
};

// The card host of one editor: opens cards by kind and index on the editor's
// canvas, remembers where each was, pops them out and closes them, and serves
// the header's Dice button.
class CardHostImpl : public CardHost, public juce::ComponentListener, public juce::MouseListener {
public:
    explicit CardHostImpl(const UiContext& context);
    ~CardHostImpl() override;

    void open(CardKind kind, int index, int subIndex) override;
    void close(CardKind kind, int index, int subIndex) override;
    bool isOpen(CardKind kind, int index, int subIndex) const override;
    void closeAll() override;
    void popOut(CardKind kind, int index, int subIndex) override;
    void dock(CardKind kind, int index, int subIndex) override;
    bool isPoppedOut(CardKind kind, int index, int subIndex) const override;
    juce::Component* cardComponent(CardKind kind, int index, int subIndex) const override;

    void componentBeingDeleted(juce::Component& component) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // The Dice button's click and its popup click.
    void diceAction();
    void diceMenuAction();

    struct Entry {
        CardKind kind;
        int index = 0;
        int subIndex = 0;
        std::unique_ptr<Frame> frame;
        ScaledHolder* holder = nullptr;
        juce::String shownTitle;
        juce::String shownPreset;
    };

    UiContext context;
    std::vector<std::unique_ptr<Entry>> entries;
    std::map<int, std::pair<int, int>> positions;
    std::map<int, std::pair<int, int>> sizes;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    juce::Component::SafePointer<juce::Component> diceButton;
    bool popupClick = false;

private:
    Entry* find(CardKind kind, int index) const;
    Entry* findExact(CardKind kind, int index, int subIndex) const;
    void build(Entry& entry);
    void place(Entry& entry);
    void refreshHeader(Entry& entry, bool rebuildMix);
};

// Creates the editor's card host once and wires the Dice button; makes sure
// the tip router is installed.
void installEditorServices(UiContext& context);

} // namespace vtl::ui
